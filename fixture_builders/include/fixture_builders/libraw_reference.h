// LibRaw decoding a file by itself, with the settings the RAW decoder gives it: 8-bit sRGB with
// the sRGB tone curve, automatic white balance, full or half size. The reference that the
// decoder's tests and benchmark compare with.
#pragma once

#include <libraw/libraw.h>

#include <memory>
#include <string>

struct LibRawImageFree {
    void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};
using LibRawImage = std::unique_ptr<libraw_processed_image_t, LibRawImageFree>;

// The picture, or null when LibRaw cannot decode the file.
inline LibRawImage LibRawDecode(const std::string& path, bool half) {
    auto raw = std::make_unique<LibRaw>();
    auto& p = raw->imgdata.params;
    p.half_size = half;
    p.use_auto_wb = 1;
    p.output_bps = 8;
    p.gamm[0] = 1 / 2.4;
    p.gamm[1] = 12.92;
    int error = raw->open_file(path.c_str());
    if (error == LIBRAW_SUCCESS)
        error = raw->unpack();
    if (error == LIBRAW_SUCCESS)
        error = raw->dcraw_process();
    return LibRawImage(error == LIBRAW_SUCCESS ? raw->dcraw_make_mem_image(&error) : nullptr);
}
