// What every use of exiv2 in the kit shares: its process-wide set-up and opening a file in memory.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>

#include <exiv2/exiv2.hpp>

namespace kit::metadata {

// exiv2 changes process-wide state without locks of its own (the XMP namespaces that a packet
// brings are registered as it is read, among others): threads that read and write metadata at
// once lost XMP and IPTC data. Every use of exiv2 in the kit holds this lock. The first one sets
// exiv2 up: no log lines on standard error, HEIF/AVIF files enabled, the XMP toolkit ready.
[[nodiscard]] std::unique_lock<std::recursive_mutex> LockExiv2();

// exiv2 over a file, its metadata read; null for a file exiv2 does not know, and for a video:
// exiv2's readers of video containers (RIFF, Matroska, QuickTime, ASF) can loop without end on
// a damaged file, and no picture is one. Raises exiv2's errors for a damaged file. The caller
// holds LockExiv2().
Exiv2::Image::AutoPtr OpenExiv2(Exiv2::BasicIo::AutoPtr io);
// The same over a file in memory.
Exiv2::Image::AutoPtr OpenExiv2(std::span<const uint8_t> file);

// The orientation (1 to 8) that XMP's tiff:Orientation gives; 0 when it gives none.
uint32_t XmpOrientation(const Exiv2::XmpData& xmp);

} // namespace kit::metadata
