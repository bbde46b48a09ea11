// _SARAW_ReadRAW: a kit source through LibRaw to packed 8-bit RGB in a global memory block.
#include "platform/raw_decoder/decoder_state.h"
#include "platform/raw_decoder/hook_stream.h"
#include "platform/raw_decoder/lossy_dng_tiles.h"
#include "platform/raw_decoder/open_stream.h"
#include "platform/raw_decoder/raw_checks.h"
#include "platform/raw_decoder/raw_processor.h"
#include "platform/raw_decoder/saraw.h"
#include "platform/raw_decoder/tone.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace saraw {

namespace {

// LibRaw's OpenMP teams take their size from the calling thread's setting; the caller's own
// setting is put back afterwards.
class ThreadCapScope {
public:
    explicit ThreadCapScope(int cap) : cap_(cap), previous_(omp_get_max_threads()) {
        if (cap_ > 0)
            omp_set_num_threads(cap_);
    }
    ~ThreadCapScope() {
        if (cap_ > 0)
            omp_set_num_threads(previous_);
    }
    ThreadCapScope(const ThreadCapScope&) = delete;
    ThreadCapScope& operator=(const ThreadCapScope&) = delete;

private:
    int cap_;
    int previous_;
};

// A global memory block that is released unless it is handed over.
struct BlockOwner {
    HGLOBAL block;
    ~BlockOwner() { GlobalFree(block); }
    HGLOBAL release() { return std::exchange(block, nullptr); }
};

// Sets the calling thread's last error; the decoding's null result.
HGLOBAL Refuse(uint32_t code, const char* why) {
    SetLastError(code, why);
    return nullptr;
}
HGLOBAL Refuse(const Refusal& refusal) {
    return Refuse(refusal.code, refusal.why);
}

float Factor(double value, double low, double high) {
    return static_cast<float>(std::isfinite(value) ? std::clamp(value, low, high) : 1.0);
}

void SetOutput(libraw_output_params_t& p, uint32_t flags, double brightness, double exposure) {
    p.half_size = (flags & SARAW_HALF_SIZE) != 0;
    p.use_auto_wb = (flags & SARAW_AUTO_WB) != 0;
    p.use_camera_wb = (flags & SARAW_CAMERA_WB) != 0;
    p.output_color = 1; // sRGB primaries
    p.output_bps = 8;
    p.gamm[0] = 1 / 2.4; // the sRGB tone curve: power 2.4 with a linear toe of slope 12.92
    p.gamm[1] = 12.92;
    p.bright = Factor(brightness, 1.0 / 16, 16);
    const float shift = Factor(exposure, 0.25, 8);
    if (shift != 1) {
        p.exp_correc = 1;
        p.exp_shift = shift;
        p.exp_preser = 0;
    }
    p.max_raw_memory_mb = kMemoryCapMiB;
}

// LibRaw's processed picture into a new block of packed RGB; grey is expanded.
HGLOBAL CopyResult(RawProcessor& raw, uint32_t& width, uint32_t& height) {
    int w = 0, h = 0, colors = 0, bps = 0;
    raw.get_mem_image_format(&w, &h, &colors, &bps);
    if (w <= 0 || h <= 0 || bps != 8 || (colors != 1 && colors != 3))
        return Refuse(SARAW_ERR_UNSUPPORTED, "LibRaw gave a picture of another layout");
    width = static_cast<uint32_t>(w);
    height = static_cast<uint32_t>(h);
    const uint64_t pixels = uint64_t{width} * height;
    // The kit counts buffer bytes in 32 bits.
    if (pixels * 3 > UINT32_MAX)
        return Refuse(SARAW_ERR_TOO_LARGE, "the picture passes the 32-bit byte count");
    BlockOwner out{GlobalAlloc(GMEM_FIXED, static_cast<size_t>(pixels * 3))};
    if (out.block == nullptr)
        return Refuse(SARAW_ERR_OUT_OF_MEMORY, "no memory for the picture");
    auto* rgb = static_cast<uint8_t*>(out.block);
    if (colors == 3) {
        if (const int code = raw.copy_mem_image(rgb, w * 3, 0); code != LIBRAW_SUCCESS)
            return Refuse(SARAW_ERR_DAMAGED, libraw_strerror(code));
    } else {
        std::vector<uint8_t> grey(static_cast<size_t>(pixels));
        if (const int code = raw.copy_mem_image(grey.data(), w, 0); code != LIBRAW_SUCCESS)
            return Refuse(SARAW_ERR_DAMAGED, libraw_strerror(code));
        for (size_t i = 0; i < grey.size(); ++i)
            std::memset(rgb + 3 * i, grey[i], 3);
    }
    return out.release();
}

HGLOBAL Decode(const IS3SourceHooks& hooks, HISSRC source, uint32_t& width, uint32_t& height,
               double contrast, double brightness, double saturation, double exposure,
               uint32_t flags) {
    HookStream stream(hooks, source);
    // Declared after the stream, so that LibRaw lets go of it before it goes.
    auto raw = std::make_unique<RawProcessor>();
    SetOutput(raw->imgdata.params, flags, brightness, exposure);
    FileFacts file;
    if (const int code = OpenStream(stream, *raw, file); code != LIBRAW_SUCCESS)
        return Refuse(LibRawRefusal(code, stream, file, false));
    DecodedSize(*raw, raw->imgdata.params.half_size != 0, width, height);
    if (const Refusal refusal = RefuseAfterOpen(*raw, file))
        return Refuse(refusal);

    // The tiles of a lossy DNG are checked whole first (see lossy_dng_tiles.h); its loader's
    // JPEG source then reads ahead past the last tile's end, which is no missing data.
    const bool lossy = IsLossyDng(*raw);
    if (lossy) {
        if (const char* why = RefuseDamagedLossyTiles(*raw, stream))
            return Refuse(SARAW_ERR_DAMAGED, why);
    }

    const ThreadCapScope threads(ThreadCap());
    stream.reset_missing();
    if (const int code = raw->unpack(); code != LIBRAW_SUCCESS)
        return Refuse(LibRawRefusal(code, stream, file, true));
    if (stream.read_failed())
        return Refuse(SARAW_ERR_READ, "the file could not be read");
    if (const Refusal refusal = RefuseAfterUnpack(*raw, lossy ? 0 : stream.missing_bytes()))
        return Refuse(refusal);
    if (const int code = raw->dcraw_process(); code != LIBRAW_SUCCESS)
        return Refuse(LibRawRefusal(code, stream, file, true));
    HGLOBAL rgb = CopyResult(*raw, width, height);
    if (rgb == nullptr)
        return nullptr; // CopyResult said why
    FinishTones(static_cast<uint8_t*>(rgb), size_t{width} * height, contrast, saturation);
    SetLastError(SARAW_ERR_OK, "");
    return rgb;
}

} // namespace

} // namespace saraw

extern "C" HGLOBAL _SARAW_ReadRAW(HISSRC source, uint32_t* width, uint32_t* height,
                                  uint32_t bits_per_pixel, double contrast, double brightness,
                                  double saturation, double exposure, uint32_t flags) {
    uint32_t w = 0, h = 0;
    HGLOBAL rgb = nullptr;
    IS3SourceHooks hooks;
    if (source == nullptr || bits_per_pixel != 24) {
        saraw::SetLastError(SARAW_ERR_BAD_ARGUMENT, "a null source, or not 24 bits per pixel");
    } else if (!saraw::CurrentHooks(hooks)) {
        saraw::SetLastError(SARAW_ERR_NOT_READY, "the decoder is not initialised or has no hooks");
    } else {
        try {
            rgb = saraw::Decode(hooks, source, w, h, contrast, brightness, saturation, exposure,
                                flags);
        } catch (const std::bad_alloc&) {
            // Out of memory for the stream's window or the grey copy.
            saraw::SetLastError(SARAW_ERR_OUT_OF_MEMORY, "no memory for the decoding");
        } catch (...) {
            // A budget of the stream that ran out where LibRaw does not catch its own exceptions.
            saraw::SetLastError(SARAW_ERR_DAMAGED,
                                "the data ends before the picture does, or is damaged");
        }
    }
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
    return rgb;
}
