// The EXIF block of a HEIF file's primary picture, which exiv2 0.27 does not find in the files
// that libheif writes.
#pragma once

#include <cstdint>
#include <span>

#include <exiv2/exiv2.hpp>

namespace kit::heif {

// The block holds a 4-byte offset to the TIFF header and then the header; `data` is left as it
// was when the file has no such block. The block's byte order (Exiv2::invalidByteOrder when
// there is none). The caller holds kit::metadata::LockExiv2().
Exiv2::ByteOrder ReadHeifExif(std::span<const uint8_t> file, Exiv2::ExifData& data);

} // namespace kit::heif
