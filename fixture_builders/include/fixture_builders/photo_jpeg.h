// A JPEG photo made in code: packed RGB encoded by libjpeg-turbo, with the sections a camera
// writes before the picture (an APP1 EXIF block, a comment) in the place cameras put them.
#pragma once

#include <cstdint>
#include <vector>

namespace photo_jpeg {

using Bytes = std::vector<uint8_t>;

// Encodes `rgb` (width × height × 3 bytes, rows from the top) as a baseline JPEG with 4:2:0
// sampling, and puts `sections` (whole marker sections) right after the start-of-image marker,
// in place of the encoder's JFIF section. Throws std::runtime_error when the encoder fails or
// `rgb` does not hold width × height pixels.
Bytes Encode(const Bytes& rgb, int width, int height, int quality, const Bytes& sections = {});

} // namespace photo_jpeg
