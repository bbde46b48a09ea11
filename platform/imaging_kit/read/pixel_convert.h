// Sample conversions shared by the readers: 16 to 8 bits, transparency over white, CMYK.
#pragma once

#include <cstdint>

namespace kit::read {

// The nearest 8-bit value of a 16-bit sample (v / 257, rounded).
inline uint8_t Round16To8(uint32_t v) {
    return static_cast<uint8_t>((v * 255 + 32767) / 65535);
}

// A sample of straight (unassociated) alpha `a` composited over white.
inline uint8_t OverWhite(uint32_t c, uint32_t a) {
    return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

// A sample already multiplied by its alpha, composited over white.
inline uint8_t PremultipliedOverWhite(uint32_t c, uint32_t a) {
    const uint32_t v = c + 255 - a;
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// Ink amounts where 0 is no ink; one channel of the printed colour.
inline uint8_t InkToRgb(uint32_t ink, uint32_t black) {
    return static_cast<uint8_t>(((255 - ink) * (255 - black) + 127) / 255);
}

} // namespace kit::read
