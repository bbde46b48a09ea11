// A JPEG file's EXIF block taken apart into exiv2's data: for what exiv2 writes (PNG and TIFF
// files, a block that cannot be rewritten) and for the tag list.
#pragma once

#include <cstdint>
#include <span>

#include <exiv2/exiv2.hpp>

namespace kit::metadata {

// exiv2's reading of the block, maker notes included. A block with a directory of more than 256
// entries, which exiv2 refuses whole (TIFF allows 65,535), is read by the kit's TIFF block reader
// instead: the first directory and the EXIF, GPS and interoperability directories, each entry
// of a known type. What a damaged block held before the fault. The caller holds LockExiv2().
Exiv2::ExifData ExifDataOfBlock(std::span<const uint8_t> tiff);

} // namespace kit::metadata
