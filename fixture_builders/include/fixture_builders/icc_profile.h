// Colour profiles made in code by Little CMS, and the JPEG section that carries one.
#pragma once

#include <cstdint>
#include <vector>

namespace icc_profile {

using Bytes = std::vector<uint8_t>;

// An RGB profile with sRGB's primaries and white and a plain gamma of 1.8: a conversion to sRGB
// changes every colour but black and white visibly.
Bytes Gamma18();

// The APP2 section (ICC.1 Annex B.4) that carries `icc` whole, to put before a JPEG's picture.
Bytes JpegSection(const Bytes& icc);

} // namespace icc_profile
