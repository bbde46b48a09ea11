// PNG through libspng: every colour type and bit depth, palettes, tRNS transparency, Adam7.
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/libs/spng_handle.h"
#include "platform/imaging_kit/read/losses.h"
#include "platform/imaging_kit/read/pixel_convert.h"
#include "platform/imaging_kit/read/readers.h"

#include <algorithm>
#include <vector>

#include <spng.h>

namespace kit::read {

namespace {

int ReadFromSource(spng_ctx*, void* user, void* dest, size_t length) {
    auto* source = static_cast<IS3Source*>(user);
    if (source->Read(dest, length) == length)
        return 0;
    return source->failed ? SPNG_IO_ERROR : SPNG_IO_EOF;
}

// The kit's code for one of libspng's, whose message is kept beside it.
uint32_t ErrorOf(int rc) {
    if (rc == 0)
        return IS3_ERR_OK;
    NoteMessage(spng_strerror(rc));
    switch (rc) {
    case SPNG_IO_ERROR:
        return IS3_ERR_READ;
    case SPNG_EMEM:
        return IS3_ERR_OUT_OF_MEMORY;
    case SPNG_EUSER_WIDTH:
    case SPNG_EUSER_HEIGHT:
    case SPNG_EOVERFLOW:
    case SPNG_ECHUNK_LIMITS:
        return IS3_ERR_TOO_LARGE;
    // Methods and chunks that a later PNG may define; this one does not read them.
    case SPNG_ECOMPRESSION_METHOD:
    case SPNG_EFILTER_METHOD:
    case SPNG_EINTERLACE_METHOD:
    case SPNG_ECHUNK_UNKNOWN_CRITICAL:
        return IS3_ERR_UNSUPPORTED;
    default: // truncated (SPNG_IO_EOF, SPNG_EOF) or damaged (a side of 0 is SPNG_EWIDTH)
        return IS3_ERR_BAD_DATA;
    }
}

// The limits and the stream of a new decoder; libspng's code of the first that it refuses.
int Configure(spng_ctx* ctx, IS3Source& source) {
    // Ancillary chunks kept in memory (text, profiles) are capped; a damaged ancillary chunk is
    // dropped rather than failing the picture.
    int rc = spng_set_chunk_limits(ctx, 16u << 20, 32u << 20);
    if (rc == 0)
        rc = spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    // No side can exceed the pixel limit; PNG's own maximum is 2^31 - 1.
    const auto side = static_cast<uint32_t>(std::min<uint64_t>(kit::MaxPixels(), 0x7FFFFFFF));
    if (rc == 0)
        rc = spng_set_image_limits(ctx, side, side);
    if (rc == 0)
        rc = spng_set_png_stream(ctx, ReadFromSource, &source);
    return rc;
}

// One row of decoded samples (RGB8, RGBA8 or RGBA16 in the machine's byte order) to RGB over
// white.
void ToRgb(const uint8_t* in, int fmt, uint32_t width, uint8_t* out) {
    if (fmt == SPNG_FMT_RGBA8) {
        for (uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
            out[0] = OverWhite(in[0], in[3]);
            out[1] = OverWhite(in[1], in[3]);
            out[2] = OverWhite(in[2], in[3]);
        }
    } else {
        const auto* s = reinterpret_cast<const uint16_t*>(in);
        for (uint32_t x = 0; x < width; ++x, s += 4, out += 3) {
            const uint8_t a = Round16To8(s[3]);
            out[0] = OverWhite(Round16To8(s[0]), a);
            out[1] = OverWhite(Round16To8(s[1]), a);
            out[2] = OverWhite(Round16To8(s[2]), a);
        }
    }
}

} // namespace

// The iCCP chunk, inflated by libspng (PNG 1.2, 4.2.2.4).
uint32_t ReadPngProfile(IS3Source& source, std::vector<uint8_t>& icc) {
    libs::SpngContext ctx(spng_ctx_new(0));
    if (!ctx)
        return IS3_ERR_OUT_OF_MEMORY;
    if (int rc = Configure(ctx.get(), source))
        return ErrorOf(rc);
    spng_iccp iccp;
    const int rc = spng_get_iccp(ctx.get(), &iccp);
    if (rc == SPNG_ECHUNKAVAIL)
        return IS3_ERR_OK;
    if (rc != 0)
        return ErrorOf(rc);
    const auto* data = reinterpret_cast<const uint8_t*>(iccp.profile);
    icc.assign(data, data + iccp.profile_len);
    return IS3_ERR_OK;
}

uint32_t ReadPng(IS3Source& source, RgbImage& image) {
    libs::SpngContext ctx(spng_ctx_new(0));
    if (!ctx)
        return IS3_ERR_OUT_OF_MEMORY;
    if (int rc = Configure(ctx.get(), source))
        return ErrorOf(rc);
    spng_ihdr ihdr;
    if (int rc = spng_get_ihdr(ctx.get(), &ihdr))
        return ErrorOf(rc);
    if (const uint32_t error = CheckPictureSize(ihdr.width, ihdr.height))
        return error;

    spng_trns trns;
    const bool has_alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                           ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                           spng_get_trns(ctx.get(), &trns) == 0;
    const int fmt = ihdr.bit_depth == 16 ? SPNG_FMT_RGBA16
                    : has_alpha          ? SPNG_FMT_RGBA8
                                         : SPNG_FMT_RGB8;
    if (const uint32_t error = image.Allocate(ihdr.width, ihdr.height))
        return error;
    WarnSamplesLost(ihdr.bit_depth, has_alpha);

    if (ihdr.interlace_method != 0) {
        // Adam7 passes fill every row several times: decode the whole picture, then convert.
        size_t size = 0;
        if (int rc = spng_decoded_image_size(ctx.get(), fmt, &size))
            return ErrorOf(rc);
        if (fmt == SPNG_FMT_RGB8)
            return ErrorOf(spng_decode_image(ctx.get(), image.pixels(), size, fmt, 0));
        std::vector<uint8_t> all(size);
        if (int rc = spng_decode_image(ctx.get(), all.data(), size, fmt, SPNG_DECODE_TRNS))
            return ErrorOf(rc);
        const size_t stride = size / ihdr.height;
        for (uint32_t y = 0; y < ihdr.height; ++y)
            ToRgb(all.data() + y * stride, fmt, ihdr.width, image.row(y));
        return IS3_ERR_OK;
    }

    if (int rc = spng_decode_image(ctx.get(), nullptr, 0, fmt,
                                   SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE))
        return ErrorOf(rc);
    std::vector<uint8_t> row(
        fmt == SPNG_FMT_RGB8 ? 0 : size_t{ihdr.width} * (fmt == SPNG_FMT_RGBA16 ? 8 : 4));
    for (uint32_t y = 0; y < ihdr.height; ++y) {
        const int rc = fmt == SPNG_FMT_RGB8
                           ? spng_decode_row(ctx.get(), image.row(y), image.row_bytes())
                           : spng_decode_row(ctx.get(), row.data(), row.size());
        // The last row ends the image data (SPNG_EOI).
        if (rc != 0 && !(rc == SPNG_EOI && y + 1 == ihdr.height))
            return ErrorOf(rc);
        if (fmt != SPNG_FMT_RGB8)
            ToRgb(row.data(), fmt, ihdr.width, image.row(y));
    }
    return IS3_ERR_OK;
}

} // namespace kit::read
