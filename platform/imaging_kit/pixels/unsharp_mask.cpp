// _IS3UnsharpMaskImage: sharpening against a Gaussian blur of the picture.
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/pixels/picture_args.h"
#include "platform/imaging_kit/pixels/recursive_gaussian.h"
#include "platform/imaging_kit/pixels/vector_clones.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

using namespace kit::pixels;

namespace {

constexpr double kMinRadius = 0.1;
constexpr double kMaxRadius = 250.0;
constexpr uint32_t kAllChannels = 7;

// Where the original differs from the blur by at least the threshold, pushes it further away
// from the blur by `amount[i]` times the difference (0 for a channel left as it is).
ORVO_VECTOR_CLONES void SharpenRow(const uint8_t* in, const float* __restrict blurred,
                                   const float* __restrict amount, size_t count, float threshold,
                                   uint8_t* out) {
    for (size_t i = 0; i < count; ++i) {
        const float v = in[i];
        const float d = v - blurred[i];
        const float gain = std::fabs(d) >= threshold ? amount[i] : 0.0f;
        // Rounded to nearest: truncating v + 0.5 once it is clamped to 0..255.5.
        const float s = std::min(std::max(v + gain * d + 0.5f, 0.0f), 255.0f);
        out[i] = static_cast<uint8_t>(static_cast<int32_t>(s));
    }
}

// Sharpens each piece of the blur as it arrives.
class Sharpener final : public BlurSink {
public:
    Sharpener(const uint8_t* in, uint32_t in_stride, uint8_t* out, uint32_t out_stride,
              std::vector<float> amounts, float threshold)
        : in_(in), out_(out), in_stride_(in_stride), out_stride_(out_stride),
          amounts_(std::move(amounts)), threshold_(threshold) {}

    void Row(uint32_t y, size_t first, size_t count, const float* blurred) override {
        SharpenRow(in_ + size_t{y} * in_stride_ + first, blurred, amounts_.data() + first, count,
                   threshold_, out_ + size_t{y} * out_stride_ + first);
    }

private:
    const uint8_t* in_;
    uint8_t* out_;
    uint32_t in_stride_, out_stride_;
    std::vector<float> amounts_;
    float threshold_;
};

} // namespace

extern "C" int _IS3UnsharpMaskImage(const void* src, uint32_t width, uint32_t height,
                                    uint32_t pixel_size, uint32_t src_stride, void* dst,
                                    uint32_t dst_stride, int32_t threshold, double amount,
                                    double radius, uint32_t channel_mask) {
    if (!kit::BeginCall())
        return 0;
    if (uint32_t e = CheckPicture(src, width, height, src_stride, pixel_size))
        return kit::Fail(e);
    if (uint32_t e = CheckPicture(dst, width, height, dst_stride, pixel_size))
        return kit::Fail(e);
    // Sharpening in place works (the blur reads no source row again once that row has been
    // handed over, and each value is read just before it is written); any other overlap would
    // read pixels already sharpened.
    const bool in_place = src == dst && src_stride == dst_stride;
    if (!in_place && Overlap(src, PictureSpan(width, height, src_stride), dst,
                             PictureSpan(width, height, dst_stride)))
        return kit::Fail(IS3_ERR_BAD_ARGUMENT);
    if (!(radius >= kMinRadius && radius <= kMaxRadius) || threshold < 0 || threshold > 255 ||
        !std::isfinite(amount) || (channel_mask & ~kAllChannels) != 0)
        return kit::Fail(IS3_ERR_BAD_ARGUMENT);
    const auto* in = static_cast<const uint8_t*>(src);
    auto* out = static_cast<uint8_t*>(dst);
    try {
        const size_t row = size_t{width} * 3;
        std::vector<float> amounts(row);
        for (size_t i = 0; i < row; ++i)
            amounts[i] = (channel_mask >> (i % 3) & 1) ? static_cast<float>(amount) : 0.0f;
        Sharpener sharpener(in, src_stride, out, dst_stride, std::move(amounts),
                            static_cast<float>(threshold));
        GaussianBlur(in, width, height, src_stride, radius, sharpener);
    } catch (const std::bad_alloc&) {
        return kit::Fail(IS3_ERR_OUT_OF_MEMORY);
    }
    return 1;
}
