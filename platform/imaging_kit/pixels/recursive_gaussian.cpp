#include "platform/imaging_kit/pixels/recursive_gaussian.h"

#include "platform/imaging_kit/pixels/scratch.h"
#include "platform/imaging_kit/pixels/vector_clones.h"

#include <algorithm>
#include <array>
#include <complex>
#include <vector>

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

// Parallel lines filtered at once. Down the columns: neighbouring samples of a row, long runs
// that the memory streams well (the recursions' state, 64 KB, sits on the stack). Along the
// rows: the samples of a strip of neighbouring rows.
constexpr uint32_t kColumnLanes = 1024;
constexpr uint32_t kStripRows = 16;
constexpr uint32_t kStripLanes = kStripRows * 3;

// Runs both recursions along `steps` positions of parallel lines: sample l of position k is
// in[k * in_step + l]; out (not overlapping in) receives the filtered lines. The line count is
// kLanes, or `lanes` (at most kColumnLanes) when kLanes is 0: narrow pictures only, as the
// fixed count vectorises best.
template <uint32_t kLanes, class In>
ORVO_VECTOR_BODY void FilterLinesBody(const DericheFilter& f, const In* in, size_t in_step,
                                      float* out, size_t out_step, uint32_t steps, uint32_t lanes) {
    if constexpr (kLanes != 0)
        lanes = kLanes;
    constexpr uint32_t kCapacity = kLanes != 0 ? kLanes : kColumnLanes;
    double x1[kCapacity], x2[kCapacity], x3[kCapacity], x4[kCapacity];
    double y1[kCapacity], y2[kCapacity], y3[kCapacity], y4[kCapacity];
    const double b0 = f.b[0], b1 = f.b[1], b2 = f.b[2], b3 = f.b[3];
    const double c0 = f.b_anti[0], c1 = f.b_anti[1], c2 = f.b_anti[2], c3 = f.b_anti[3];
    const double a0 = f.a[0], a1 = f.a[1], a2 = f.a[2], a3 = f.a[3];
    // Before the first sample the line continues with its first value forever, so the causal
    // recursion starts in its steady state for that value; likewise after the last one.
    for (uint32_t l = 0; l < lanes; ++l) {
        const double v = static_cast<double>(in[l]);
        x1[l] = x2[l] = x3[l] = v;
        y1[l] = y2[l] = y3[l] = y4[l] = v * f.causal_gain;
    }
    for (uint32_t k = 0; k < steps; ++k) {
        const In* __restrict xi = in + k * in_step;
        float* __restrict yo = out + k * out_step;
        for (uint32_t l = 0; l < lanes; ++l) {
            const double x = static_cast<double>(xi[l]);
            const double y = b0 * x + b1 * x1[l] + b2 * x2[l] + b3 * x3[l] - a0 * y1[l] -
                             a1 * y2[l] - a2 * y3[l] - a3 * y4[l];
            x3[l] = x2[l];
            x2[l] = x1[l];
            x1[l] = x;
            y4[l] = y3[l];
            y3[l] = y2[l];
            y2[l] = y1[l];
            y1[l] = y;
            yo[l] = static_cast<float>(y);
        }
    }
    const In* last = in + size_t{steps - 1} * in_step;
    for (uint32_t l = 0; l < lanes; ++l) {
        const double v = static_cast<double>(last[l]);
        x1[l] = x2[l] = x3[l] = x4[l] = v;
        y1[l] = y2[l] = y3[l] = y4[l] = v * f.anti_gain;
    }
    for (uint32_t k = steps; k-- > 0;) {
        const In* __restrict xi = in + k * in_step;
        float* __restrict yo = out + k * out_step;
        for (uint32_t l = 0; l < lanes; ++l) {
            const double y = c0 * x1[l] + c1 * x2[l] + c2 * x3[l] + c3 * x4[l] - a0 * y1[l] -
                             a1 * y2[l] - a2 * y3[l] - a3 * y4[l];
            x4[l] = x3[l];
            x3[l] = x2[l];
            x2[l] = x1[l];
            x1[l] = static_cast<double>(xi[l]);
            y4[l] = y3[l];
            y3[l] = y2[l];
            y2[l] = y1[l];
            y1[l] = y;
            yo[l] = static_cast<float>(yo[l] + y);
        }
    }
}

ORVO_VECTOR_CLONES void FilterColumns(const DericheFilter& f, const float* in, size_t in_step,
                                      float* out, uint32_t steps) {
    FilterLinesBody<kColumnLanes>(f, in, in_step, out, kColumnLanes, steps, kColumnLanes);
}

ORVO_VECTOR_CLONES void FilterStrip(const DericheFilter& f, const float* in, float* out,
                                    uint32_t steps) {
    FilterLinesBody<kStripLanes>(f, in, kStripLanes, out, kStripLanes, steps, kStripLanes);
}

ORVO_VECTOR_CLONES void FilterNarrowColumns(const DericheFilter& f, const float* in, size_t in_step,
                                            float* out, uint32_t steps, uint32_t lanes) {
    FilterLinesBody<0>(f, in, in_step, out, kColumnLanes, steps, lanes);
}

// Coefficients of a polynomial in 1/z, lowest power first.
using Poly = std::array<Complex, 5>;

Poly MultiplyByPole(const Poly& p, Complex pole) {
    Poly r{};
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = p[i] - (i > 0 ? pole * p[i - 1] : Complex{});
    return r;
}

} // namespace

DericheFilter MakeDericheFilter(double sigma) {
    // h(n) for n >= 0 is the sum of four geometric sequences residue x pole^n (two conjugate
    // pairs); its z-transform is B(1/z) / A(1/z) with A the product of (1 - pole / z).
    Complex poles[4], residues[4];
    for (int k = 0; k < 2; ++k) {
        const Wave& w = kWaves[k];
        poles[2 * k] = std::exp(Complex(-w.decay, w.frequency) / sigma);
        residues[2 * k] = Complex(w.cos_weight, -w.sin_weight) / 2.0;
        poles[2 * k + 1] = std::conj(poles[2 * k]);
        residues[2 * k + 1] = std::conj(residues[2 * k]);
    }
    Poly a{1.0};
    for (Complex p : poles)
        a = MultiplyByPole(a, p);
    Poly b{};
    for (int j = 0; j < 4; ++j) {
        Poly term{residues[j]};
        for (int i = 0; i < 4; ++i)
            if (i != j)
                term = MultiplyByPole(term, poles[i]);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] += term[i];
    }
    DericheFilter f{};
    double a_sum = 1.0, b_sum = 0.0, anti_sum = 0.0;
    for (int k = 0; k < 4; ++k) {
        f.a[k] = a[k + 1].real();
        f.b[k] = b[k].real();
        a_sum += f.a[k];
        b_sum += f.b[k];
    }
    // The anticausal half is h(-n) for n >= 1: B(z) / A(z) less h(0).
    for (int k = 0; k < 4; ++k) {
        f.b_anti[k] = (k < 3 ? f.b[k + 1] : 0.0) - f.a[k] * f.b[0];
        anti_sum += f.b_anti[k];
    }
    const double gain = (b_sum + anti_sum) / a_sum;
    for (int k = 0; k < 4; ++k) {
        f.b[k] /= gain;
        f.b_anti[k] /= gain;
    }
    f.causal_gain = b_sum / gain / a_sum;
    f.anti_gain = anti_sum / gain / a_sum;
    return f;
}

void GaussianBlur(const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride,
                  double sigma, BlurSink& sink) {
    const DericheFilter f = MakeDericheFilter(sigma);
    const size_t row = size_t{width} * 3;
    // Rows first: a strip of rows is laid out pixel by pixel with the rows side by side, so
    // that the lanes are the same pixel of neighbouring rows; a short last strip is padded.
    const Scratch<float> across = MakeScratch<float>(row * height);
    std::vector<float> strip(size_t{width} * kStripLanes);
    std::vector<float> filtered(size_t{width} * kStripLanes);
    for (uint32_t y0 = 0; y0 < height; y0 += kStripRows) {
        const uint32_t rows = std::min(kStripRows, height - y0);
        if (rows < kStripRows)
            std::fill(strip.begin(), strip.end(), 0.0f);
        for (uint32_t r = 0; r < rows; ++r) {
            const uint8_t* line = src + size_t{y0 + r} * stride;
            for (uint32_t x = 0; x < width; ++x)
                for (uint32_t c = 0; c < 3; ++c)
                    strip[size_t{x} * kStripLanes + r * 3 + c] = line[size_t{x} * 3 + c];
        }
        FilterStrip(f, strip.data(), filtered.data(), width);
        for (uint32_t r = 0; r < rows; ++r) {
            float* line = across.get() + (y0 + r) * row;
            for (uint32_t x = 0; x < width; ++x)
                for (uint32_t c = 0; c < 3; ++c)
                    line[size_t{x} * 3 + c] = filtered[size_t{x} * kStripLanes + r * 3 + c];
        }
    }
    // Then the columns, a group of neighbouring samples of a row at a time; each group goes to
    // the sink as soon as it is done. The last group ends at the row's end and may cover
    // samples of the one before again: only its new samples are handed over.
    const Scratch<float> columns = MakeScratch<float>(size_t{height} * kColumnLanes);
    if (row < kColumnLanes) {
        FilterNarrowColumns(f, across.get(), row, columns.get(), height, uint32_t(row));
        for (uint32_t y = 0; y < height; ++y)
            sink.Row(y, 0, row, columns.get() + size_t{y} * kColumnLanes);
        return;
    }
    for (size_t i = 0; i < row; i += kColumnLanes) {
        const size_t start = std::min(i, row - kColumnLanes);
        FilterColumns(f, across.get() + start, row, columns.get(), height);
        const size_t skip = i - start;
        for (uint32_t y = 0; y < height; ++y)
            sink.Row(y, i, kColumnLanes - skip, columns.get() + size_t{y} * kColumnLanes + skip);
    }
}

} // namespace kit::pixels
