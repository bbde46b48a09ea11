// WebP through libwebp: lossy and lossless, with alpha over white; of an animation, the first
// frame on its canvas.
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/libs/webp_handle.h"
#include "platform/imaging_kit/read/pixel_convert.h"
#include "platform/imaging_kit/read/readers.h"

#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

namespace kit::read {

namespace {

// `stride` counts the bytes of one RGBA row. The loop bounds come from `image`, so it must already
// be allocated and `rgba` must hold at least its width and height.
void RgbaOverWhite(const uint8_t* rgba, size_t stride, RgbImage& image) {
    for (uint32_t y = 0; y < image.height(); ++y) {
        const uint8_t* in = rgba + y * stride;
        uint8_t* out = image.row(y);
        for (uint32_t x = 0; x < image.width(); ++x, in += 4, out += 3) {
            out[0] = OverWhite(in[0], in[3]);
            out[1] = OverWhite(in[1], in[3]);
            out[2] = OverWhite(in[2], in[3]);
        }
    }
}

// The kit's code for one of libwebp's statuses, whose name is kept as the message.
uint32_t Failure(VP8StatusCode status) {
    // Statuses without a case of their own fall to the default and count as bad data.
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        NoteMessage("libwebp: out of memory");
        return IS3_ERR_OUT_OF_MEMORY;
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        NoteMessage("libwebp: unsupported feature");
        return IS3_ERR_UNSUPPORTED;
    case VP8_STATUS_NOT_ENOUGH_DATA:
        NoteMessage("libwebp: not enough data");
        return IS3_ERR_BAD_DATA;
    default:
        NoteMessage("libwebp: bitstream error");
        return IS3_ERR_BAD_DATA;
    }
}

// The first frame of an animation, composed on the canvas by libwebp's animation decoder.
uint32_t ReadFirstFrame(std::span<const uint8_t> bytes, RgbImage& image) {
    WebPAnimDecoderOptions options;
    // Init fails when the libwebp headers and the linked library differ in ABI version; no file
    // can cause that, so it is not reported as bad data.
    if (!WebPAnimDecoderOptionsInit(&options))
        return IS3_ERR_UNSUPPORTED;
    // MODE_RGBA gives four bytes a pixel, with colours not yet multiplied by alpha.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    // WebPData only points at `bytes`, which must stay alive and unchanged as long as the decoder
    // does.
    const WebPData data{bytes.data(), bytes.size()};
    libs::WebpAnimDecoder dec(WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo info;
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    // The canvas must match `image` exactly, because RgbaOverWhite walks the canvas by the image's
    // dimensions and would read past a smaller one.
    if (!dec || !WebPAnimDecoderGetInfo(dec.get(), &info) || info.canvas_width != image.width() ||
        info.canvas_height != image.height() ||
        !WebPAnimDecoderGetNext(dec.get(), &canvas, &timestamp))
        return IS3_ERR_BAD_DATA;
    // The canvas belongs to the decoder, so it is blended before `dec` goes out of scope and is
    // not freed here.
    RgbaOverWhite(canvas, size_t{image.width()} * 4, image);
    return IS3_ERR_OK;
}

} // namespace

uint32_t ReadWebp(IS3Source& source, RgbImage& image) {
    // The RIFF header gives the length of the file's data: nothing after it is read.
    uint8_t header[8];
    // A short read is an I/O error if the source failed, otherwise a file too short to be WebP.
    if (source.Read(header, sizeof header) != sizeof header)
        return source.failed ? IS3_ERR_READ : IS3_ERR_BAD_DATA;
    // Little-endian, and counted without these 8 bytes: 24 01 00 00 (hex) is 292, so 300 bytes are
    // loaded. In 64 bits the sum cannot wrap.
    const uint64_t riff_length = uint64_t{header[4]} | uint64_t{header[5]} << 8 |
                                 uint64_t{header[6]} << 16 | uint64_t{header[7]} << 24;
    io::SourceBytes file;
    if (const uint32_t error = file.Load(source, sizeof header + riff_length))
        return error;
    const auto bytes = file.bytes();
    // Parses only the headers, so the size is known and checked before any pixel is decoded.
    WebPBitstreamFeatures features;
    if (const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
        status != VP8_STATUS_OK)
        return Failure(status);
    const auto width = static_cast<uint32_t>(features.width);
    const auto height = static_cast<uint32_t>(features.height);
    if (const uint32_t error = image.Allocate(width, height))
        return error;
    // libwebp's one-shot decoders below refuse animations, so these must branch off first.
    if (features.has_animation)
        return ReadFirstFrame(bytes, image);
    // Opaque pictures decode straight into the image's rows, with no second buffer.
    if (!features.has_alpha) {
        return WebPDecodeRGBInto(bytes.data(), bytes.size(), image.pixels(),
                                 image.row_bytes() * height, static_cast<int>(image.row_bytes()))
                   ? IS3_ERR_OK
                   : IS3_ERR_BAD_DATA;
    }
    // Decoding to RGB would drop alpha and show the colours hidden under transparent pixels, so
    // RGBA goes to a scratch buffer first and is then blended.
    const size_t stride = size_t{width} * 4;
    std::vector<uint8_t> rgba(stride * height);
    if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), rgba.data(), rgba.size(),
                            static_cast<int>(stride)))
        return IS3_ERR_BAD_DATA;
    RgbaOverWhite(rgba.data(), stride, image);
    return IS3_ERR_OK;
}

// The ICCP chunk of an extended file (VP8X).
uint32_t ReadWebpProfile(IS3Source& source, std::vector<uint8_t>& icc) {
    io::SourceBytes file;
    if (const uint32_t error = file.Load(source))
        return error;
    // The demuxer and its chunks point into `file`, which is declared first and so outlives them.
    const WebPData data{file.bytes().data(), file.bytes().size()};
    libs::WebpDemuxer demux(WebPDemux(&data));
    if (!demux)
        return IS3_ERR_BAD_DATA;
    WebPChunkIterator chunk;
    // Chunk numbers start at 1. Without an ICCP chunk, `icc` stays untouched and the result is
    // still IS3_ERR_OK; the iterator needs releasing only after a hit.
    if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) {
        icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    return IS3_ERR_OK;
}

} // namespace kit::read
