// JPEG through libjpeg-turbo: baseline, progressive, arithmetic, grey, RGB, YCbCr, CMYK and
// YCCK, whole or at a reduced DCT scale. libjpeg reports errors by calling error_exit, which must
// not return; the longjmp that takes its place lives in this file only, and nothing between setjmp
// and the libjpeg calls owns a resource that a jump would skip.
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/read/pixel_convert.h"
#include "platform/imaging_kit/read/readers.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace kit::read {

namespace {

// A progressive file may declare any number of scans, each a pass over the whole picture; real
// encoders write a dozen or so.
constexpr int kMaxScans = 256;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    uint32_t code;
};

// The kit's code for one of libjpeg's messages.
uint32_t CodeOf(int msg_code) {
    switch (msg_code) {
    case JERR_OUT_OF_MEMORY:
        return IS3_ERR_OUT_OF_MEMORY;
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW:
        return IS3_ERR_TOO_LARGE;
    case JERR_ARITH_NOTIMPL:
    case JERR_BAD_PRECISION:
    case JERR_CONVERSION_NOTIMPL:
    case JERR_NOT_COMPILED:
    case JERR_SOF_UNSUPPORTED:
        return IS3_ERR_UNSUPPORTED;
    default:
        return IS3_ERR_BAD_DATA;
    }
}

[[noreturn]] void Stop(j_common_ptr cinfo, uint32_t code, const char* message) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    err->code = code;
    NoteMessage(message);
    std::longjmp(err->jump, 1);
}

[[noreturn]] void OnError(j_common_ptr cinfo) {
    char message[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, message);
    Stop(cinfo, CodeOf(cinfo->err->msg_code), message);
}

// Warnings (level -1) that mean the picture is incomplete end the read: a truncated file must
// not pass for a picture with a grey lower part. Trace messages are dropped.
void OnMessage(j_common_ptr cinfo, int level) {
    if (level == -1 &&
        (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER))
        OnError(cinfo);
}

void OnProgress(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans)
        Stop(cinfo, IS3_ERR_BAD_DATA, "more progressive scans than any encoder writes");
}

// libjpeg reads the source through a buffer of its own as it decodes, and stops at the end of
// the picture: what follows it in the file, however large, is never read.
struct SourceManager {
    jpeg_source_mgr pub{};
    IS3Source* source = nullptr;
    JOCTET buffer[64 * 1024]; // not zeroed: only what a fill put there is read
};

// A JPEG ends with its end-of-image marker; a source that ends first gets one from here, with
// the warning that the decode takes as the error it is (OnMessage).
constexpr JOCTET kEndOfImage[] = {0xFF, JPEG_EOI};

boolean FillInput(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
    const size_t n = src->source->Read(src->buffer, sizeof(src->buffer));
    if (src->source->failed) {
        auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
        err->code = IS3_ERR_READ;
        std::longjmp(err->jump, 1);
    }
    if (n == 0) {
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->pub.next_input_byte = kEndOfImage;
        src->pub.bytes_in_buffer = sizeof(kEndOfImage);
        return TRUE;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = n;
    return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long bytes) {
    auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
    if (bytes <= 0)
        return;
    const auto skip = static_cast<size_t>(bytes);
    if (skip <= src->pub.bytes_in_buffer) {
        src->pub.next_input_byte += skip;
        src->pub.bytes_in_buffer -= skip;
        return;
    }
    // Past the buffer: a seek of the source, clamped at its end, where the next fill meets it.
    const int64_t target =
        src->source->Tell() + static_cast<int64_t>(skip - src->pub.bytes_in_buffer);
    src->source->Seek(std::min(target, src->source->Size()));
    src->pub.bytes_in_buffer = 0;
}

void NoAction(j_decompress_ptr) {}

// libjpeg's decompressor, destroyed on every path.
struct Decompressor {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    jpeg_progress_mgr progress{};
    SourceManager src;
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
};

// Adobe's APP14 marker marks CMYK stored inverted (0 is full ink), as Photoshop writes it.
void CmykRowToRgb(const uint8_t* cmyk, uint8_t* rgb, uint32_t width, bool inverted) {
    for (uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const uint32_t flip = inverted ? 255 : 0;
        const uint32_t k = cmyk[3] ^ flip;
        rgb[0] = InkToRgb(cmyk[0] ^ flip, k);
        rgb[1] = InkToRgb(cmyk[1] ^ flip, k);
        rgb[2] = InkToRgb(cmyk[2] ^ flip, k);
    }
}

// The smallest DCT scale 1/2, 1/4 or 1/8 (its denominator) whose longer side, rounded up as
// libjpeg rounds it, is still at least twice `longer_side`; 1 when none is, or none is wanted.
unsigned ScaleDenominator(uint32_t width, uint32_t height, uint32_t longer_side) {
    const uint64_t longer = std::max(width, height);
    unsigned chosen = 1;
    for (unsigned denominator = 2; denominator <= 8 && longer_side > 0; denominator *= 2) {
        if ((longer + denominator - 1) / denominator >= 2 * uint64_t{longer_side})
            chosen = denominator;
    }
    return chosen;
}

uint32_t Decode(Decompressor& d, IS3Source& source, uint32_t longer_side, RgbImage& image,
                FullSize& full, std::vector<uint8_t>& cmyk_row) {
    j_decompress_ptr cinfo = &d.cinfo;
    if (setjmp(d.err.jump))
        return d.err.code;
    d.src.source = &source;
    d.src.pub.init_source = NoAction;
    d.src.pub.fill_input_buffer = FillInput;
    d.src.pub.skip_input_data = SkipInput;
    d.src.pub.resync_to_restart = jpeg_resync_to_restart;
    d.src.pub.term_source = NoAction;
    cinfo->src = &d.src.pub;
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK)
        return IS3_ERR_BAD_DATA;
    if (const uint32_t error = CheckPictureSize(cinfo->image_width, cinfo->image_height))
        return error;
    full = {cinfo->image_width, cinfo->image_height};
    cinfo->scale_num = 1;
    cinfo->scale_denom = ScaleDenominator(cinfo->image_width, cinfo->image_height, longer_side);
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    // libjpeg's own cap: what a whole-picture coefficient buffer of the declared size needs
    // (progressive files keep one), with room for the tables.
    cinfo->mem->max_memory_to_use =
        static_cast<long>(64u << 20) + static_cast<long>(cinfo->image_width) *
                                           static_cast<long>(cinfo->image_height) *
                                           cinfo->num_components * 2;
    jpeg_start_decompress(cinfo);
    if (const uint32_t error = image.Allocate(cinfo->output_width, cinfo->output_height))
        return error;
    if (cmyk)
        cmyk_row.resize(size_t{cinfo->output_width} * 4);
    const bool inverted = cinfo->saw_Adobe_marker;
    while (cinfo->output_scanline < cinfo->output_height) {
        if (cmyk) {
            JSAMPROW row = cmyk_row.data();
            const uint32_t y = cinfo->output_scanline;
            jpeg_read_scanlines(cinfo, &row, 1);
            CmykRowToRgb(cmyk_row.data(), image.row(y), cinfo->output_width, inverted);
        } else {
            // Several rows per call into the final buffer, as libjpeg's fast paths like it.
            JSAMPROW rows[16];
            const uint32_t y = cinfo->output_scanline;
            const uint32_t n = std::min<uint32_t>(16, cinfo->output_height - y);
            for (uint32_t i = 0; i < n; ++i)
                rows[i] = image.row(y + i);
            jpeg_read_scanlines(cinfo, rows, n);
        }
    }
    jpeg_finish_decompress(cinfo);
    return IS3_ERR_OK;
}

// Routes libjpeg's errors and messages to this file's handlers.
void Prepare(Decompressor& d) {
    d.cinfo.err = jpeg_std_error(&d.err.pub);
    d.err.pub.error_exit = OnError;
    d.err.pub.emit_message = OnMessage;
    d.err.code = IS3_ERR_BAD_DATA;
}

// The ICC profile of the APP2 "ICC_PROFILE" markers (ICC.1 Annex B.4), joined in their order.
uint32_t ReadProfile(Decompressor& d, std::span<const uint8_t> bytes, std::vector<uint8_t>& icc,
                     JOCTET*& data) {
    j_decompress_ptr cinfo = &d.cinfo;
    if (setjmp(d.err.jump))
        return d.err.code;
    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = 64 << 20;
    jpeg_mem_src(cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK)
        return IS3_ERR_BAD_DATA;
    unsigned int length = 0;
    if (jpeg_read_icc_profile(cinfo, &data, &length))
        icc.assign(data, data + length);
    return IS3_ERR_OK;
}

} // namespace

uint32_t ReadJpegProfile(IS3Source& source, std::vector<uint8_t>& icc) {
    io::SourceBytes bytes;
    if (const uint32_t error = bytes.Load(source))
        return error;
    Decompressor d;
    Prepare(d);
    // libjpeg allocates the joined profile with malloc; it is freed here, outside the frame a
    // jump returns to.
    JOCTET* data = nullptr;
    const uint32_t error = ReadProfile(d, bytes.bytes(), icc, data);
    std::free(data);
    return error;
}

uint32_t ReadJpeg(IS3Source& source, RgbImage& image) {
    FullSize full;
    return ReadJpegForSize(source, 0, image, full);
}

uint32_t ReadJpegForSize(IS3Source& source, uint32_t longer_side, RgbImage& image, FullSize& full) {
    Decompressor d;
    Prepare(d);
    if (setjmp(d.err.jump))
        return d.err.code;
    jpeg_create_decompress(&d.cinfo);
    d.cinfo.mem->max_memory_to_use = 64 << 20;
    d.progress.progress_monitor = OnProgress;
    d.cinfo.progress = &d.progress;
    // The scratch row lives in this frame, outside the one a jump returns to, so no jump skips
    // its destructor.
    std::vector<uint8_t> cmyk_row;
    return Decode(d, source, longer_side, image, full, cmyk_row);
}

} // namespace kit::read
