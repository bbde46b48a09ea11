// Converting pictures to sRGB through Little CMS (_IS3ConvertToSRGB), and whether a profile can be.
#pragma once

#include <cstdint>
#include <span>

namespace kit::colour {

// True when `icc` is an RGB profile that Little CMS can convert from (or sRGB's own, which needs
// no conversion): a profile cut short or damaged is not. The transform made for the answer is
// kept for the conversion that follows.
bool ProfileConverts(std::span<const uint8_t> icc);

} // namespace kit::colour
