// Gaussian blur of packed RGB by Deriche's fourth-order recursive filter: a causal and an
// anticausal recursion per axis, so that the cost per pixel is the same at every radius.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kit::pixels {

// The recursions of one axis, normalised so that the whole filter has a gain of 1.
struct DericheFilter {
    double b[4];      // causal: y[n] = sum b[k] x[n-k] - sum a[k] y[n-1-k]
    double b_anti[4]; // anticausal: y[n] = sum b_anti[k] x[n+1+k] - sum a[k] y[n+1+k]
    double a[4];
    double causal_gain; // the steady response of each recursion to a constant input of 1
    double anti_gain;
};

DericheFilter MakeDericheFilter(double sigma);

// Receives the blurred picture in pieces: samples [first, first + count) of row y (three per
// pixel). Every sample arrives exactly once.
class BlurSink {
public:
    virtual void Row(uint32_t y, size_t first, size_t count, const float* samples) = 0;

protected:
    ~BlurSink() = default;
};

// Blurs a packed RGB picture with a Gaussian of standard deviation `sigma` (in pixels, both
// axes); the picture is taken as extended by its edge pixels. Throws std::bad_alloc.
void GaussianBlur(const uint8_t* src, uint32_t width, uint32_t height, uint32_t stride,
                  double sigma, BlurSink& sink);

} // namespace kit::pixels
