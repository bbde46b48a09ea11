// What every use of exiv2 in the kit shares: its process-wide set-up and opening a file in memory.
#pragma once

#include <cstdint>
#include <span>

#include <exiv2/exiv2.hpp>

namespace kit::metadata {

// Once per process: no log lines on standard error, HEIF/AVIF files enabled, and the XMP
// toolkit set up before two threads could race to do it.
void SetUpExiv2();

// exiv2 over a file in memory, its metadata read; null for a file exiv2 does not know. Raises
// exiv2's errors for a damaged file.
Exiv2::Image::AutoPtr OpenExiv2(std::span<const uint8_t> file);

} // namespace kit::metadata
