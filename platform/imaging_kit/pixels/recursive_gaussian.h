// Gaussian blur of packed RGB by Deriche's fourth-order recursive filter: a causal and an
// anticausal recursion per axis, so that the cost per pixel is the same at every radius.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kit::pixels {

// The filter of one axis as two first-order recursions with complex poles (one of each
// conjugate pair; the pair's sum is twice the real part). Causal: w[n] = pole w[n-1] + x[n],
// adding Re(causal w[n]) to the output; anticausal: u[n] = pole u[n+1] + x[n+1], adding
// Re(anticausal u[n]). Gain 1 in total. In this form each recursion's state grows only to
// about 1 / (1 - |pole|) times the input, so single precision keeps the blur within a
// thousandth of a level even at the largest radius, where the coefficients of the
// fourth-order recursion itself would need double precision.
struct ComplexPoleFilter {
    float pole_re[2], pole_im[2];
    float causal_re[2], causal_im[2];
    float anti_re[2], anti_im[2];
    float steady_re[2], steady_im[2]; // 1 / (1 - pole): the state for a constant input of 1
};

ComplexPoleFilter MakeGaussianFilter(double sigma);

// Receives the blurred picture in pieces: samples [first, first + count) of row y (three per
// pixel). Every sample arrives exactly once.
class BlurSink {
public:
    virtual void Row(uint32_t y, size_t first, size_t count, const float* samples) = 0;

protected:
    ~BlurSink() = default;
};

// Blurs a packed RGB picture with a Gaussian of standard deviation `sigma` (in pixels, both
// axes); the picture is taken as extended by its edge pixels. Rows arrive from the bottom up,
// and once row y has arrived no source row from y down is read again, so that the sink may
// overwrite them. Throws std::bad_alloc.
void GaussianBlur(const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride,
                  double sigma, BlurSink& sink);

} // namespace kit::pixels
