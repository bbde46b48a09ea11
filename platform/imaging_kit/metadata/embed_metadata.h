// Writing a picture with the EXIF, XMP and IPTC data set on its destination: the encoder writes
// into memory, exiv2 puts the data into the encoded file, and the result goes to the destination.
#pragma once

#include "platform/imaging_kit/io/dest.h"

#include <cstdint>
#include <functional>

namespace kit::metadata {

// Runs `encode` into `dest` directly when `dest` carries no such data. `encode` returns the
// kit's result (nonzero on success) and sets the last error on failure.
int EncodeWithMetadata(IS3Dest& dest, uint32_t width, uint32_t height,
                       const std::function<int(IS3Dest&)>& encode);

} // namespace kit::metadata
