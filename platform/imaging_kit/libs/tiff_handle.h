// libtiff opened over the kit's sources and destinations, with its allocation cap and its
// messages routed away from standard error; closed on every path.
#pragma once

#include "platform/imaging_kit/io/dest.h"
#include "platform/imaging_kit/io/source.h"

#include <memory>

#include <tiffio.h>

namespace kit::libs {

struct TiffDeleter {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffDeleter>;

// Opens the first directory of a TIFF file for reading; null when libtiff refuses it.
TiffHandle OpenTiffReader(IS3Source& source);

// Opens a new TIFF file for writing into `dest`.
TiffHandle OpenTiffWriter(IS3Dest& dest);

} // namespace kit::libs
