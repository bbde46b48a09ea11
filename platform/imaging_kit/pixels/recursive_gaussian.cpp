#include "platform/imaging_kit/pixels/recursive_gaussian.h"

#include "platform/imaging_kit/pixels/scratch.h"
#include "platform/imaging_kit/pixels/vector_clones.h"

#include <algorithm>
#include <complex>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kit::pixels {

namespace {

using Complex = std::complex<double>;

// Deriche (1993): for x >= 0, exp(-x^2 / 2) is close to
//   (1.680 cos(0.6318 x) + 3.735 sin(0.6318 x)) exp(-1.783 x)
//   - (0.6803 cos(1.997 x) + 0.2598 sin(1.997 x)) exp(-1.723 x).
struct Wave {
    double cos_weight, sin_weight, frequency, decay;
};
constexpr Wave kWaves[2] = {{1.680, 3.735, 0.6318, 1.783}, {-0.6803, -0.2598, 1.997, 1.723}};

// Along the rows, a strip of kStripRows neighbouring rows is filtered at once: the strip is laid
// out sample by sample with the rows side by side (sample s of row r at s x kStripRows + r), so
// that the lanes of one step are the three samples of one pixel in each row.
constexpr uint32_t kStripRows = 8;
constexpr uint32_t kLanes = kStripRows * 3;
// Rows of a block down the columns (whole strips).
constexpr uint32_t kBlockRows = 64;
static_assert(kBlockRows % kStripRows == 0);

// Down the columns, one row at a time, every sample of the row a lane: the state of the
// recursions of one row (four floats a sample) stays in the second-level cache.
struct ColumnState {
    ColumnState(float* store, size_t samples)
        : re0(store), im0(store + samples), re1(store + 2 * samples), im1(store + 3 * samples) {}
    static constexpr size_t kFloatsPerSample = 4;
    float *re0, *im0, *re1, *im1;
};

void StartColumns(const ComplexPoleFilter& f, const uint8_t* x, size_t count, ColumnState s) {
    for (size_t i = 0; i < count; ++i) {
        const float v = x[i];
        s.re0[i] = v * f.steady_re[0];
        s.im0[i] = v * f.steady_im[0];
        s.re1[i] = v * f.steady_re[1];
        s.im1[i] = v * f.steady_im[1];
    }
}

// What a step down the columns hands out: nothing, the causal half after the step, or the
// anticausal half before it plus `add` (the causal half), which completes the blur.
enum class Output { kNone, kCausal, kBlur };

// One step of both recursions down the columns: the state takes in row x.
template <Output kOutput>
ORVO_VECTOR_BODY void StepColumnsBody(const ComplexPoleFilter& f, const uint8_t* __restrict x,
                                      size_t count, ColumnState s, const float* __restrict add,
                                      float* __restrict out) {
    const float p0r = f.pole_re[0], p0i = f.pole_im[0], p1r = f.pole_re[1], p1i = f.pole_im[1];
    const float* weight_re = kOutput == Output::kBlur ? f.anti_re : f.causal_re;
    const float* weight_im = kOutput == Output::kBlur ? f.anti_im : f.causal_im;
    const float a0r = weight_re[0], a0i = weight_im[0], a1r = weight_re[1], a1i = weight_im[1];
    float* __restrict re0 = s.re0;
    float* __restrict im0 = s.im0;
    float* __restrict re1 = s.re1;
    float* __restrict im1 = s.im1;
    for (size_t i = 0; i < count; ++i) {
        const float v = x[i];
        float r0 = re0[i], i0 = im0[i], r1 = re1[i], i1 = im1[i];
        if constexpr (kOutput == Output::kBlur)
            out[i] = add[i] + (a0r * r0 - a0i * i0) + (a1r * r1 - a1i * i1);
        const float n0 = p0r * r0 - p0i * i0 + v;
        i0 = p0r * i0 + p0i * r0;
        const float n1 = p1r * r1 - p1i * i1 + v;
        i1 = p1r * i1 + p1i * r1;
        r0 = n0;
        r1 = n1;
        re0[i] = r0;
        im0[i] = i0;
        re1[i] = r1;
        im1[i] = i1;
        if constexpr (kOutput == Output::kCausal)
            out[i] = (a0r * r0 - a0i * i0) + (a1r * r1 - a1i * i1);
    }
}

ORVO_VECTOR_CLONES void AdvanceColumns(const ComplexPoleFilter& f, const uint8_t* x, size_t count,
                                       ColumnState s) {
    StepColumnsBody<Output::kNone>(f, x, count, s, nullptr, nullptr);
}

ORVO_VECTOR_CLONES void StepColumnsCausal(const ComplexPoleFilter& f, const uint8_t* x,
                                          size_t count, ColumnState s, float* out) {
    StepColumnsBody<Output::kCausal>(f, x, count, s, nullptr, out);
}

ORVO_VECTOR_CLONES void StepColumnsAnticausal(const ComplexPoleFilter& f, const uint8_t* x,
                                              size_t count, ColumnState s, const float* add,
                                              float* out) {
    StepColumnsBody<Output::kBlur>(f, x, count, s, add, out);
}

// Both recursions along a strip of `steps` pixels, in place: the strip holds kLanes samples
// per pixel, and receives the blur along the rows. `causal` is scratch of the strip's size.
ORVO_VECTOR_CLONES void FilterStrip(const ComplexPoleFilter& f, float* __restrict strip,
                                    float* __restrict causal, uint32_t steps) {
    const float p0r = f.pole_re[0], p0i = f.pole_im[0], p1r = f.pole_re[1], p1i = f.pole_im[1];
    float r0[kLanes], i0[kLanes], r1[kLanes], i1[kLanes];
    // Each recursion starts in the steady state of a constant edge pixel.
    const auto start_at = [&](const float* edge) {
        for (uint32_t l = 0; l < kLanes; ++l) {
            const float v = edge[l];
            r0[l] = v * f.steady_re[0];
            i0[l] = v * f.steady_im[0];
            r1[l] = v * f.steady_re[1];
            i1[l] = v * f.steady_im[1];
        }
    };
    start_at(strip);
    {
        const float a0r = f.causal_re[0], a0i = f.causal_im[0];
        const float a1r = f.causal_re[1], a1i = f.causal_im[1];
        for (uint32_t k = 0; k < steps; ++k) {
            const float* x = strip + size_t{k} * kLanes;
            float* y = causal + size_t{k} * kLanes;
            for (uint32_t l = 0; l < kLanes; ++l) {
                const float v = x[l];
                const float n0 = p0r * r0[l] - p0i * i0[l] + v;
                i0[l] = p0r * i0[l] + p0i * r0[l];
                const float n1 = p1r * r1[l] - p1i * i1[l] + v;
                i1[l] = p1r * i1[l] + p1i * r1[l];
                r0[l] = n0;
                r1[l] = n1;
                y[l] = (a0r * r0[l] - a0i * i0[l]) + (a1r * r1[l] - a1i * i1[l]);
            }
        }
    }
    start_at(strip + size_t{steps - 1} * kLanes);
    const float b0r = f.anti_re[0], b0i = f.anti_im[0], b1r = f.anti_re[1], b1i = f.anti_im[1];
    for (uint32_t k = steps; k-- > 0;) {
        float* x = strip + size_t{k} * kLanes;
        const float* y = causal + size_t{k} * kLanes;
        for (uint32_t l = 0; l < kLanes; ++l) {
            // The state holds u[k]; it takes in x[k] for the step to k - 1 once x[k] is read,
            // before the blur overwrites it.
            const float v = x[l];
            x[l] = y[l] + (b0r * r0[l] - b0i * i0[l]) + (b1r * r1[l] - b1i * i1[l]);
            const float n0 = p0r * r0[l] - p0i * i0[l] + v;
            i0[l] = p0r * i0[l] + p0i * r0[l];
            const float n1 = p1r * r1[l] - p1i * i1[l] + v;
            i1[l] = p1r * i1[l] + p1i * r1[l];
            r0[l] = n0;
            r1[l] = n1;
        }
    }
}

// Transposes a block of 8 x 8 samples: out[j][k] = in[k][j], in AVX registers.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORVO_AVX_TRANSPOSE 1
__attribute__((target("avx"))) void Transpose8(float* const in[8], float* const out[8]) {
    __m256 r[8], t[8];
    for (int k = 0; k < 8; ++k)
        r[k] = _mm256_loadu_ps(in[k]);
    for (int k = 0; k < 8; k += 2) {
        t[k] = _mm256_unpacklo_ps(r[k], r[k + 1]);
        t[k + 1] = _mm256_unpackhi_ps(r[k], r[k + 1]);
    }
    for (int k = 0; k < 8; k += 4) {
        r[k] = _mm256_shuffle_ps(t[k], t[k + 2], 0x44);
        r[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], 0xEE);
        r[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0x44);
        r[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], 0xEE);
    }
    for (int k = 0; k < 4; ++k) {
        _mm256_storeu_ps(out[k], _mm256_permute2f128_ps(r[k], r[k + 4], 0x20));
        _mm256_storeu_ps(out[k + 4], _mm256_permute2f128_ps(r[k], r[k + 4], 0x31));
    }
}
#else
#define ORVO_AVX_TRANSPOSE 0
#endif

// lines[r][s] <-> strip[s x kStripRows + r] for s < count, in the direction given: the
// layouts are each other's transpose, taken in blocks of 8 x 8 where the processor has AVX.
void MoveStrip(float* const lines[kStripRows], float* strip, size_t count, bool into_strip) {
    static_assert(kStripRows == 8, "the blocks are 8 x 8");
    size_t s = 0;
#if ORVO_AVX_TRANSPOSE
    if (__builtin_cpu_supports("avx"))
        for (; s + 8 <= count; s += 8) {
            float* rows[8];
            float* columns[8];
            for (int k = 0; k < 8; ++k) {
                rows[k] = lines[k] + s;
                columns[k] = strip + (s + k) * kStripRows;
            }
            Transpose8(into_strip ? rows : columns, into_strip ? columns : rows);
        }
#endif
    for (; s < count; ++s)
        for (uint32_t r = 0; r < kStripRows; ++r) {
            float& a = lines[r][s];
            float& b = strip[s * kStripRows + r];
            if (into_strip)
                b = a;
            else
                a = b;
        }
}

} // namespace

ComplexPoleFilter MakeGaussianFilter(double sigma) {
    // h(n) for n >= 0 is the sum over both waves of 2 Re(residue x pole^n); the causal half
    // sums h(m) x[n-m] for m >= 0, the anticausal one for m >= 1, which puts one more factor
    // of the pole in its weight. The whole filter sums h over every n.
    Complex poles[2], residues[2];
    double gain = 0;
    for (int k = 0; k < 2; ++k) {
        const Wave& w = kWaves[k];
        poles[k] = std::exp(Complex(-w.decay, w.frequency) / sigma);
        residues[k] = Complex(w.cos_weight, -w.sin_weight);
        gain += (residues[k] * (1.0 + poles[k]) / (1.0 - poles[k])).real();
    }
    ComplexPoleFilter f{};
    for (int k = 0; k < 2; ++k) {
        const Complex causal = residues[k] / gain, anti = residues[k] * poles[k] / gain;
        const Complex steady = 1.0 / (1.0 - poles[k]);
        f.pole_re[k] = float(poles[k].real());
        f.pole_im[k] = float(poles[k].imag());
        f.causal_re[k] = float(causal.real());
        f.causal_im[k] = float(causal.imag());
        f.anti_re[k] = float(anti.real());
        f.anti_im[k] = float(anti.imag());
        f.steady_re[k] = float(steady.real());
        f.steady_im[k] = float(steady.imag());
    }
    return f;
}

void GaussianBlur(const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride,
                  double sigma, BlurSink& sink) {
    const ComplexPoleFilter f = MakeGaussianFilter(sigma);
    const size_t row = size_t{width} * 3;
    const auto source = [&](uint32_t y) { return src + size_t{y} * stride; };
    // Down the columns, top to bottom, the state of the causal half is kept every kBlockRows
    // rows; bottom to top, each block's causal half is worked out again from its start, into
    // memory that stays in the cache, when the anticausal half reaches the block. Keeping the
    // causal half of the whole picture instead would cost more in fresh memory than the
    // second pass costs in arithmetic.
    const size_t state_floats = ColumnState::kFloatsPerSample * row;
    const uint32_t blocks = (height + kBlockRows - 1) / kBlockRows;
    const Scratch<float> starts = MakeScratch<float>(state_floats * blocks);
    const auto block_start = [&](uint32_t b) {
        return ColumnState(starts.get() + b * state_floats, row);
    };
    StartColumns(f, source(0), row, block_start(0));
    for (uint32_t b = 0; b + 1 < blocks; ++b) {
        std::memcpy(block_start(b + 1).re0, block_start(b).re0, state_floats * sizeof(float));
        for (uint32_t y = b * kBlockRows; y < (b + 1) * kBlockRows; ++y)
            AdvanceColumns(f, source(y), row, block_start(b + 1));
    }
    // The anticausal half completes each row's blur down the columns; a strip of rows so
    // blurred is blurred along its rows and handed over. The bottom strip may have fewer rows,
    // whose unused lanes stay zero.
    std::vector<float> anticausal_store(state_floats), causal(row * std::min(kBlockRows, height));
    const ColumnState anticausal(anticausal_store.data(), row);
    StartColumns(f, source(height - 1), row, anticausal);
    std::vector<float> strip(row * kStripRows), strip_causal(row * kStripRows);
    std::vector<float> line_store(row * kStripRows);
    float* lines[kStripRows];
    for (uint32_t r = 0; r < kStripRows; ++r)
        lines[r] = line_store.data() + r * row;
    uint32_t block = blocks;
    for (uint32_t s = (height + kStripRows - 1) / kStripRows; s-- > 0;) {
        const uint32_t y0 = s * kStripRows, y1 = std::min(height, y0 + kStripRows);
        if (y0 / kBlockRows != block) {
            block = y0 / kBlockRows;
            const uint32_t first = block * kBlockRows;
            for (uint32_t y = first; y < std::min(height, first + kBlockRows); ++y)
                StepColumnsCausal(f, source(y), row, block_start(block),
                                  causal.data() + (y - first) * row);
        }
        if (y1 - y0 < kStripRows)
            std::fill(line_store.begin(), line_store.end(), 0.0f);
        for (uint32_t y = y1; y-- > y0;)
            StepColumnsAnticausal(f, source(y), row, anticausal,
                                  causal.data() + (y - block * kBlockRows) * row, lines[y - y0]);
        MoveStrip(lines, strip.data(), row, true);
        FilterStrip(f, strip.data(), strip_causal.data(), width);
        MoveStrip(lines, strip.data(), row, false);
        for (uint32_t y = y0; y < y1; ++y)
            sink.Row(y, 0, row, lines[y - y0]);
    }
}

} // namespace kit::pixels
