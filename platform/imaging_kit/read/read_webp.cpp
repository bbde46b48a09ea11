// WebP through libwebp: lossy and lossless, with alpha over white. Animations are refused.
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/read/pixel_convert.h"
#include "platform/imaging_kit/read/readers.h"

#include <vector>

#include <webp/decode.h>

namespace kit {

uint32_t ReadWebp(IS3Source& source, RgbImage& image) {
    SourceBytes file;
    if (const uint32_t error = file.Load(source))
        return error;
    const auto bytes = file.bytes();
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
        return IS3_ERR_BAD_DATA;
    if (features.has_animation)
        return IS3_ERR_UNSUPPORTED;
    const auto width = static_cast<uint32_t>(features.width),
               height = static_cast<uint32_t>(features.height);
    if (const uint32_t error = image.Allocate(width, height))
        return error;
    if (!features.has_alpha) {
        return WebPDecodeRGBInto(bytes.data(), bytes.size(), image.pixels(),
                                 image.row_bytes() * height, static_cast<int>(image.row_bytes()))
                   ? IS3_ERR_OK
                   : IS3_ERR_BAD_DATA;
    }
    const size_t stride = size_t{width} * 4;
    std::vector<uint8_t> rgba(stride * height);
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), rgba.data(), rgba.size(),
                            static_cast<int>(stride)))
        return IS3_ERR_BAD_DATA;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = rgba.data() + y * stride;
        uint8_t* out = image.row(y);
        for (uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
            out[0] = OverWhite(in[0], in[3]);
            out[1] = OverWhite(in[1], in[3]);
            out[2] = OverWhite(in[2], in[3]);
        }
    }
    return IS3_ERR_OK;
}

} // namespace kit
