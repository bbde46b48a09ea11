// TIFF writer through libtiff: 8-bit RGB, contiguous samples, in strips. Compression 1 writes
// the rows as they are; 5 (LZW) and 8 (Deflate) add the horizontal predictor.
#include "platform/imaging_kit/io/dest.h"
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/libs/tiff_handle.h"
#include "platform/imaging_kit/metadata/embed_metadata.h"
#include "platform/imaging_kit/rgb_image.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// About 1 MB per strip: few strips for the directory, small scratch for the predictor.
constexpr size_t kStripBytes = 1u << 20;

bool WriteStrips(TIFF* tif, const uint8_t* rgb, uint32_t width, uint32_t height,
                 uint32_t rows_per_strip, bool predictor) {
    const size_t row_bytes = size_t{width} * 3;
    std::vector<uint8_t> scratch(predictor ? row_bytes * rows_per_strip : 0);
    for (uint32_t strip = 0, y = 0; y < height; ++strip, y += rows_per_strip) {
        const uint32_t rows = std::min(rows_per_strip, height - y);
        const size_t bytes = row_bytes * rows;
        const uint8_t* data = rgb + row_bytes * y;
        tmsize_t written;
        if (predictor) {
            // libtiff applies the predictor in place in the buffer it is given (4.5 does so even
            // in TIFFWriteScanline), so the caller's picture goes through a copy.
            std::memcpy(scratch.data(), data, bytes);
            written =
                TIFFWriteEncodedStrip(tif, strip, scratch.data(), static_cast<tmsize_t>(bytes));
        } else {
            // Uncompressed rows are already the strip's bytes; libtiff only writes them.
            written = TIFFWriteRawStrip(tif, strip, const_cast<uint8_t*>(data),
                                        static_cast<tmsize_t>(bytes));
        }
        if (written < 0)
            return false;
    }
    return TIFFWriteDirectory(tif) != 0;
}

// Writes the picture into `to`, with `icc` as its InterColorProfile tag when given.
int Encode(IS3Dest& to, const uint8_t* rgb, uint32_t width, uint32_t height, uint32_t compression,
           const std::vector<uint8_t>& icc) {
    kit::libs::TiffHandle tif = kit::libs::OpenTiffWriter(to);
    if (!tif)
        return kit::io::FailWriting(&to, IS3_ERR_WRITE);
    const bool predictor = compression != COMPRESSION_NONE;
    const auto rows_per_strip =
        static_cast<uint32_t>(std::clamp<size_t>(kStripBytes / (size_t{width} * 3), 1, height));
    const bool ok =
        TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, width) &&
        TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, height) &&
        TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 8) &&
        TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 3) &&
        TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
        TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
        TIFFSetField(tif.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
        TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, compression) &&
        (!predictor || TIFFSetField(tif.get(), TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL)) &&
        TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, rows_per_strip) &&
        (icc.empty() || TIFFSetField(tif.get(), TIFFTAG_ICCPROFILE,
                                     static_cast<uint32_t>(icc.size()), icc.data())) &&
        WriteStrips(tif.get(), rgb, width, height, rows_per_strip, predictor);
    tif.reset();
    if (!ok || to.failed)
        return kit::io::FailWriting(&to, IS3_ERR_WRITE);
    return 1;
}

} // namespace

extern "C" int _IS3WriteTIFF(HISDEST dest, const void* rgb, uint32_t width, uint32_t height,
                             uint32_t bits_per_pixel, const RGBQUAD* palette, uint32_t compression,
                             const ISDPIStruct_t* dpi, uint32_t flags) {
    (void)dpi; // no resolution tags: the image object passes none
    if (!kit::BeginCall())
        return kit::io::FailWriting(dest, IS3_ERR_NOT_INITIALIZED);
    if (dest == nullptr || rgb == nullptr || bits_per_pixel != 24 || palette != nullptr ||
        flags != 0 ||
        (compression != COMPRESSION_NONE && compression != COMPRESSION_LZW &&
         compression != COMPRESSION_ADOBE_DEFLATE))
        return kit::io::FailWriting(dest, IS3_ERR_BAD_ARGUMENT);
    if (const uint32_t error = kit::CheckPictureSize(width, height))
        return kit::io::FailWriting(dest, error);
    return kit::metadata::EncodeWithMetadata(*dest, width, height, [&](IS3Dest& to) {
        return Encode(to, static_cast<const uint8_t*>(rgb), width, height, compression, dest->icc);
    });
}
