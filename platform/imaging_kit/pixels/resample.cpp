#include "platform/imaging_kit/pixels/resample.h"

#include "platform/imaging_kit/pixels/lanczos_weights.h"
#include "platform/imaging_kit/pixels/vector_clones.h"

#include <algorithm>
#include <vector>

namespace kit::pixels {

namespace {

// The vertical pass fills a strip of this many output rows, stored pixel by pixel with the
// rows side by side, so that the horizontal pass works on whole vectors of neighbouring
// samples instead of gathering the three channels of one row.
constexpr uint32_t kStripRows = 8;
constexpr uint32_t kLanes = kStripRows * 3;
// Samples of a row summed at once, so that the sums stay in the first-level cache.
constexpr size_t kChunk = 1024;

// Adds four rows at a time, so that each partial sum is loaded and stored once per four rows.
// `taps` is a multiple of four: the caller pads the rows with weights of zero.
ORVO_VECTOR_CLONES void VerticalTaps(const float* const* rows, const float* w, uint32_t taps,
                                     size_t count, float* out) {
    for (size_t i0 = 0; i0 < count; i0 += kChunk) {
        const size_t len = std::min(kChunk, count - i0);
        float acc[kChunk] = {};
        float* __restrict a = acc;
        for (uint32_t t = 0; t < taps; t += 4) {
            const float* __restrict r0 = rows[t] + i0;
            const float* __restrict r1 = rows[t + 1] + i0;
            const float* __restrict r2 = rows[t + 2] + i0;
            const float* __restrict r3 = rows[t + 3] + i0;
            const float w0 = w[t], w1 = w[t + 1], w2 = w[t + 2], w3 = w[t + 3];
            for (size_t i = 0; i < len; ++i)
                a[i] += w0 * r0[i] + w1 * r1[i] + w2 * r2[i] + w3 * r3[i];
        }
        std::copy(acc, acc + len, out + i0);
    }
}

ORVO_VECTOR_CLONES void ToFloats(const uint8_t* in, size_t count, float* out) {
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(in[i]);
}

// The source's rows as the vertical pass reads them. A byte picture's rows are converted to
// floats once each, into a ring as deep as the widest window of taps (the windows only move
// down), not once for each output row that reads them. The ring is never deeper than the
// picture, so that it takes at most four times the picture's bytes.
class FloatRows {
public:
    FloatRows(const float* src, size_t stride, size_t, uint32_t) : floats_(src), stride_(stride) {}
    FloatRows(const uint8_t* src, size_t stride, size_t samples, uint32_t depth)
        : bytes_(src), stride_(stride), samples_(samples), ring_(samples * depth),
          held_(depth, UINT32_MAX) {}

    const float* Row(uint32_t y) {
        if (floats_ != nullptr)
            return floats_ + size_t{y} * stride_;
        const size_t slot = y % held_.size();
        float* row = &ring_[slot * samples_];
        if (held_[slot] != y) {
            ToFloats(bytes_ + size_t{y} * stride_, samples_, row);
            held_[slot] = y;
        }
        return row;
    }

private:
    const float* floats_ = nullptr;
    const uint8_t* bytes_ = nullptr;
    size_t stride_ = 0, samples_ = 0;
    std::vector<float> ring_;
    std::vector<uint32_t> held_; // the source row in each slot of the ring
};

// Rounds and clamps a sum to a sample, without branches, so that it is done on whole vectors.
ORVO_VECTOR_BODY uint8_t ToByte(float v) {
    return static_cast<uint8_t>(std::min(std::max(v + 0.5f, 0.0f), 255.0f));
}

// Writes the strip's samples as bytes, in the strip's own order: each output pixel's rows side
// by side.
ORVO_VECTOR_CLONES void HorizontalStrip(const float* strip, const uint32_t* first,
                                        const uint32_t* count, const float* weights,
                                        uint32_t max_taps, uint32_t out_width, uint8_t* out) {
    for (uint32_t x = 0; x < out_width; ++x) {
        float acc[kLanes] = {};
        const float* s = strip + size_t{first[x]} * kLanes;
        const float* w = weights + size_t{x} * max_taps;
        for (uint32_t t = 0; t < count[x]; ++t)
            for (uint32_t l = 0; l < kLanes; ++l)
                acc[l] += w[t] * s[size_t{t} * kLanes + l];
        for (uint32_t l = 0; l < kLanes; ++l)
            out[size_t{x} * kLanes + l] = ToByte(acc[l]);
    }
}

} // namespace

template <class T>
void Resample(const T* src, uint32_t src_width, uint32_t src_height, size_t src_stride,
              uint8_t* dst, uint32_t dst_width, uint32_t dst_height, size_t dst_stride,
              double scale_x, double scale_y) {
    const AxisWeights wx = LanczosWeights(src_width, dst_width, scale_x);
    const AxisWeights wy = LanczosWeights(src_height, dst_height, scale_y);
    const size_t row_samples = size_t{src_width} * 3;
    std::vector<float> column_pass(row_samples);
    std::vector<float> strip(size_t{src_width} * kLanes);
    std::vector<uint8_t> row_pass(size_t{dst_width} * kLanes);
    // Each output row's taps, padded to a multiple of four with its last row at weight zero.
    const uint32_t padded_taps = (wy.max_taps + 3) / 4 * 4;
    std::vector<const float*> rows(padded_taps);
    FloatRows source(src, src_stride, row_samples, std::min(wy.max_taps, src_height));
    std::vector<float> row_weights(padded_taps);

    for (uint32_t y0 = 0; y0 < dst_height; y0 += kStripRows) {
        const uint32_t strip_rows = std::min(kStripRows, dst_height - y0);
        for (uint32_t r = 0; r < strip_rows; ++r) {
            const uint32_t y = y0 + r;
            const uint32_t taps = wy.count[y];
            const uint32_t padded = (taps + 3) / 4 * 4;
            const float* w = &wy.weights[size_t{y} * wy.max_taps];
            for (uint32_t t = 0; t < padded; ++t) {
                rows[t] = source.Row(wy.first[y] + std::min(t, taps - 1));
                row_weights[t] = t < taps ? w[t] : 0.0f;
            }
            VerticalTaps(rows.data(), row_weights.data(), padded, row_samples, column_pass.data());
            for (uint32_t x = 0; x < src_width; ++x)
                for (uint32_t c = 0; c < 3; ++c)
                    strip[size_t{x} * kLanes + r * 3 + c] = column_pass[size_t{x} * 3 + c];
        }
        HorizontalStrip(strip.data(), wx.first.data(), wx.count.data(), wx.weights.data(),
                        wx.max_taps, dst_width, row_pass.data());
        for (uint32_t r = 0; r < strip_rows; ++r) {
            uint8_t* out = dst + size_t{y0 + r} * dst_stride;
            for (uint32_t x = 0; x < dst_width; ++x)
                std::copy_n(&row_pass[size_t{x} * kLanes + r * 3], 3, out + size_t{x} * 3);
        }
    }
}

template void Resample<uint8_t>(const uint8_t*, uint32_t, uint32_t, size_t, uint8_t*, uint32_t,
                                uint32_t, size_t, double, double);
template void Resample<float>(const float*, uint32_t, uint32_t, size_t, uint8_t*, uint32_t,
                              uint32_t, size_t, double, double);

} // namespace kit::pixels
