// Where a JPEG file's orientation comes from, one rule for every user of the kit (the picture's
// load, the metadata carried into new files, the lossless turn): the first EXIF segment's
// Orientation; without one, the XMP packet's tiff:Orientation. Readers take the first EXIF and
// XMP segments and pass over others, so a second one never decides.
#pragma once

#include "platform/imaging_kit/lossless/jpeg_layout.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kit::lossless {

// Where the digit of each tiff:Orientation of an XMP packet lies, as an attribute or an element
// whose value is one digit 1 to 8 (a longer value is no orientation).
std::vector<size_t> XmpOrientationDigits(std::string_view packet);

// The code 1 to 8 of the first EXIF segment's Orientation, or else of XMP's; 0 when neither
// gives one in that range.
uint16_t JpegOrientation(const JpegLayout& layout, std::span<const uint8_t> jpeg);

} // namespace kit::lossless
