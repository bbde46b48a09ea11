// The decoder's own finishing of LibRaw's 8-bit sRGB result: the contrast curve and saturation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace saraw {

// Applies, in place on packed RGB, the S-shaped contrast curve
//   out = x + contrast * (smoothstep(x) - x),  smoothstep(x) = x * x * (3 - 2x),  x in 0..1,
// which keeps black, mid-grey and white and is monotonic for contrast in -1..1 (clamped there),
// then scales each pixel's distance from its Rec. 601 grey by `saturation` (clamped to 0..4).
// Neutral values (0 and 1) skip their pass.
void FinishTones(uint8_t* rgb, size_t pixels, double contrast, double saturation);

} // namespace saraw
