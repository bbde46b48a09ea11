// _IS3UnsharpMaskImage: sharpening against a Gaussian blur of the picture.
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/pixels/picture_args.h"
#include "platform/imaging_kit/pixels/recursive_gaussian.h"
#include "platform/imaging_kit/pixels/vector_clones.h"

#include <cmath>
#include <new>
#include <vector>

using namespace kit::pixels;

namespace {

constexpr double kMinRadius = 0.1;
constexpr double kMaxRadius = 250.0;
constexpr uint32_t kAllChannels = 7;

// Per channel of a pixel: the amount applied, 0 for a channel left as it is.
struct ChannelAmounts {
    float amount[3];
};

// Where the original differs from the blur by at least the threshold, pushes it further away
// from the blur by `amount` times the difference.
ORVO_VECTOR_CLONES void SharpenRow(const uint8_t* in, const float* blurred, uint32_t width,
                                   ChannelAmounts amounts, float threshold, uint8_t* out) {
    for (uint32_t x = 0; x < width; ++x) {
        for (uint32_t c = 0; c < 3; ++c) {
            const size_t i = size_t{x} * 3 + c;
            const float v = in[i];
            const float d = v - blurred[i];
            float s = std::fabs(d) >= threshold ? v + amounts.amount[c] * d : v;
            s = std::floor(s + 0.5f);
            out[i] = static_cast<uint8_t>(s <= 0.0f ? 0.0f : (s >= 255.0f ? 255.0f : s));
        }
    }
}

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
    // Sharpening in place works (every source row is read before its destination row is
    // written); any other overlap would read pixels already sharpened.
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
        const std::vector<float> blurred = GaussianBlur(in, width, height, src_stride, radius);
        ChannelAmounts amounts{};
        for (uint32_t c = 0; c < 3; ++c)
            amounts.amount[c] = (channel_mask >> c & 1) ? static_cast<float>(amount) : 0.0f;
        for (uint32_t y = 0; y < height; ++y)
            SharpenRow(in + size_t{y} * src_stride, blurred.data() + size_t{y} * width * 3, width,
                       amounts, static_cast<float>(threshold), out + size_t{y} * dst_stride);
    } catch (const std::bad_alloc&) {
        return kit::Fail(IS3_ERR_OUT_OF_MEMORY);
    }
    return 1;
}
