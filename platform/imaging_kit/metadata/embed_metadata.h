// Writing a picture with the EXIF, XMP and IPTC data set on its destination: the encoder writes
// into memory, exiv2 puts the data into the encoded file, and the result goes to the destination.
#pragma once

#include "platform/imaging_kit/io/dest.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kit::metadata {

// Runs `encode` into `dest` directly when `dest` carries no such data. `encode` returns the
// kit's result (nonzero on success) and sets the last error on failure.
int EncodeWithMetadata(IS3Dest& dest, uint32_t width, uint32_t height,
                       const std::function<int(IS3Dest&)>& encode);

// What a WebP or HEIF file carries of the data set on `dest`, in the chunks or items that those
// formats give it: the EXIF block (a TIFF structure) and an XMP packet, for a picture of `width`
// x `height` stored in `orientation`, with the same changes as in a JPEG file. Neither format has
// a place for IPTC data; its fields go into the XMP packet (exiv2's IPTC-to-XMP conversion).
struct ContainerMetadata {
    std::vector<uint8_t> exif;
    std::string xmp;
};
uint32_t MetadataForContainer(const IS3Dest& dest, uint32_t width, uint32_t height,
                              uint32_t orientation, ContainerMetadata& out);

} // namespace kit::metadata
