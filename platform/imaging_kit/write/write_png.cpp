// PNG writer through libspng: 8-bit truecolour (colour type 2), not interlaced, row by row.
#include "platform/imaging_kit/io/dest.h"
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/libs/spng_handle.h"
#include "platform/imaging_kit/metadata/embed_metadata.h"
#include "platform/imaging_kit/rgb_image.h"

#include <cstdio>
#include <vector>

#include <spng.h>

namespace {

// zlib's default (level 6, every filter tried on every row) spends its time on matches that
// photos hardly have. The Paeth filter leaves runs of small differences that zlib's run-length
// strategy codes almost as well, much faster for a file hardly larger (bench_imaging_kit, beside
// libspng at zlib's default).
constexpr int kFilters = SPNG_FILTER_CHOICE_PAETH;
constexpr int kStrategy = 3; // Z_RLE
constexpr int kLevel = 1;

int WriteToDest(spng_ctx*, void* user, void* data, size_t length) {
    return static_cast<IS3Dest*>(user)->Write(data, length) ? 0 : SPNG_IO_ERROR;
}

// Encodes the picture into `to`, with `icc` as its iCCP chunk (PNG 1.2, 4.2.2.4) when given.
int Encode(IS3Dest& to, const uint8_t* rows, uint32_t width, uint32_t height, uint32_t row_stride,
           double gamma, const std::vector<uint8_t>& icc) {
    kit::libs::SpngContext ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx)
        return kit::io::FailWriting(&to, IS3_ERR_OUT_OF_MEMORY);
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    int rc = spng_set_png_stream(ctx.get(), WriteToDest, &to);
    if (rc == 0)
        rc = spng_set_ihdr(ctx.get(), &ihdr);
    if (rc == 0 && gamma > 0.0)
        rc = spng_set_gama(ctx.get(), gamma);
    spng_iccp iccp{};
    if (rc == 0 && !icc.empty()) {
        std::snprintf(iccp.profile_name, sizeof(iccp.profile_name), "ICC profile");
        iccp.profile_len = icc.size();
        iccp.profile = const_cast<char*>(reinterpret_cast<const char*>(icc.data()));
        rc = spng_set_iccp(ctx.get(), &iccp);
    }
    if (rc == 0)
        rc = spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, kFilters);
    if (rc == 0)
        rc = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, kLevel);
    if (rc == 0)
        rc = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_STRATEGY, kStrategy);
    if (rc == 0)
        rc = spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG,
                               SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    for (uint32_t y = 0; rc == 0 && y < height; ++y) {
        rc = spng_encode_row(ctx.get(), rows + size_t{y} * row_stride, size_t{width} * 3);
        if (rc == SPNG_EOI && y + 1 == height)
            rc = 0;
    }
    if (rc != 0) {
        kit::NoteMessage(spng_strerror(rc));
        return kit::io::FailWriting(&to, rc == SPNG_IO_ERROR ? IS3_ERR_WRITE
                                         : rc == SPNG_EMEM   ? IS3_ERR_OUT_OF_MEMORY
                                                             : IS3_ERR_BAD_ARGUMENT);
    }
    return 1;
}

} // namespace

extern "C" int _IS3WritePNG(HISDEST dest, const void* rgb, uint32_t width, uint32_t height,
                            uint32_t row_stride, uint32_t bit_depth, uint32_t palette_colors,
                            const RGBQUAD* palette, uint32_t color_type, double gamma,
                            const ISDPIStruct_t* dpi, uint32_t flags) {
    (void)dpi; // no pHYs chunk: the image object passes no resolution
    if (!kit::BeginCall())
        return kit::io::FailWriting(dest, IS3_ERR_NOT_INITIALIZED);
    if (dest == nullptr || rgb == nullptr || bit_depth != 8 ||
        color_type != SPNG_COLOR_TYPE_TRUECOLOR || palette_colors != 0 || palette != nullptr ||
        flags != 0 || !(gamma >= 0.0) || row_stride < uint64_t{width} * 3)
        return kit::io::FailWriting(dest, IS3_ERR_BAD_ARGUMENT);
    if (const uint32_t error = kit::CheckPictureSize(width, height))
        return kit::io::FailWriting(dest, error);
    const auto* rows = static_cast<const uint8_t*>(rgb);
    return kit::metadata::EncodeWithMetadata(*dest, width, height, [&](IS3Dest& to) {
        return Encode(to, rows, width, height, row_stride, gamma, dest->icc);
    });
}
