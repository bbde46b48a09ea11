// _IS3HBITMAPToRGB: a bitmap handle's 32-bit pixels (blue, green, red, unused) to packed RGB.
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"

extern "C" int _IS3HBITMAPToRGB(HBITMAP bitmap, HDC dc, const RGBQUAD* palette, void* rgb) {
    // The handle carries its pixels at 32 bits: neither the device context nor a palette is
    // needed to read them.
    (void)dc;
    (void)palette;
    if (!kit::BeginCall())
        return 0;
    GdiBitmapPixels pixels{};
    if (bitmap == nullptr || rgb == nullptr || !GdiGetBitmapPixels(bitmap, &pixels))
        return kit::Fail(IS3_ERR_BAD_ARGUMENT);
    auto* out = static_cast<uint8_t*>(rgb);
    for (uint32_t y = 0; y < pixels.height; ++y) {
        const uint8_t* in = pixels.bgrx + size_t{y} * pixels.stride;
        for (uint32_t x = 0; x < pixels.width; ++x, in += 4, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    return 1;
}
