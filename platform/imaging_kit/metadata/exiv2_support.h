// What every use of exiv2 in the kit shares: its process-wide set-up, and the EXIF block of HEIF
// files that exiv2 0.27 does not find.
#pragma once

#include <cstdint>
#include <span>

#include <exiv2/exiv2.hpp>

namespace kit {

// Once per process: no log lines on standard error, HEIF/AVIF files enabled, and the XMP
// toolkit set up before two threads could race to do it.
void SetUpExiv2();

// exiv2 0.27 finds no EXIF in the HEIF files that libheif writes; libheif finds the primary
// picture's Exif block, which holds a 4-byte offset to the TIFF header and then the header.
void ReadHeifExif(std::span<const uint8_t> file, Exiv2::ExifData& data);

// exiv2 over a file in memory, its metadata read; null for a file exiv2 does not know. Raises
// exiv2's errors for a damaged file.
Exiv2::Image::AutoPtr OpenExiv2(std::span<const uint8_t> file);

} // namespace kit
