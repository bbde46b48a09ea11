// The kit's lossless transform codes (0 none, 1 mirror left-right, 2 mirror top-bottom,
// 3 transpose, 4 transverse, 5 a quarter turn right, 6 a half turn, 7 a quarter turn left) as the
// eight symmetries of a rectangle, so that the EXIF orientation and a user's turn combine into one.
#pragma once

#include <cstdint>

namespace kit::lossless {

constexpr uint32_t kNoTurn = 0;

// The transform that `first` followed by `then` gives.
uint32_t Compose(uint32_t first, uint32_t then);

// The transform that shows upright a picture stored with EXIF orientation 1..8 (EXIF 2.3
// 4.6.4 A, tag 0x0112); none for any other value.
uint32_t UprightFor(uint16_t orientation);

// True when the transform exchanges width and height.
bool SwapsSides(uint32_t code);

} // namespace kit::lossless
