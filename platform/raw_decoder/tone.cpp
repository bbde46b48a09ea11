/*
 * Adjusts finished 8-bit RGB in place, contrast first and saturation second, so the grey that
 * saturation works from is that of the already curved pixel.
 */
#include "platform/raw_decoder/tone.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace saraw {

namespace {

// One table serves all three channels, so each byte costs a lookup instead of the floating-point
// formula.
std::array<uint8_t, 256> ContrastCurve(double contrast) {
    std::array<uint8_t, 256> curve{};
    for (int i = 0; i < 256; ++i) {
        const double x = i / 255.0;
        const double s = x * x * (3 - 2 * x);
        const double y = std::clamp(x + contrast * (s - x), 0.0, 1.0);
        curve[static_cast<size_t>(i)] = static_cast<uint8_t>(std::lround(y * 255));
    }
    return curve;
}

uint8_t ClampByte(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Fixed point with 16 fractional bits: the factor reaches 4, a channel difference 255.
void Saturate(uint8_t* rgb, size_t pixels, double saturation) {
    const int factor = static_cast<int>(std::lround(saturation * 65536));
    for (size_t i = 0; i < pixels; ++i, rgb += 3) {
        // The weights add up to 65536, so a grey pixel keeps its value. With saturation 2, (200,
        // 100, 100) has grey 130 and becomes (255, 70, 70), the red clamped from 270.
        const int grey = (19595 * rgb[0] + 38470 * rgb[1] + 7471 * rgb[2] + 32768) >> 16;
        for (int c = 0; c < 3; ++c)
            rgb[c] = ClampByte(grey + ((factor * (rgb[c] - grey) + 32768) >> 16));
    }
}

double Finite(double v, double fallback) {
    return std::isfinite(v) ? v : fallback;
}

} // namespace

void FinishTones(uint8_t* rgb, size_t pixels, double contrast, double saturation) {
    // NaN must be replaced before the clamp, which would pass it on.
    contrast = std::clamp(Finite(contrast, 0.0), -1.0, 1.0);
    saturation = std::clamp(Finite(saturation, 1.0), 0.0, 4.0);
    if (contrast != 0) {
        const std::array<uint8_t, 256> curve = ContrastCurve(contrast);
        for (size_t i = 0; i < pixels * 3; ++i)
            rgb[i] = curve[rgb[i]];
    }
    if (saturation != 1)
        Saturate(rgb, pixels, saturation);
}

} // namespace saraw
