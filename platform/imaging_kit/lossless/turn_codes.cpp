#include "platform/imaging_kit/lossless/turn_codes.h"

namespace kit::lossless {

namespace {

// Each code as the 2 x 2 matrix that moves a point (x right, y down, from the centre).
struct Matrix {
    int a, b, c, d;
    bool operator==(const Matrix&) const = default;
};

constexpr Matrix kMatrices[8] = {
    {1, 0, 0, 1},   // 0 none
    {-1, 0, 0, 1},  // 1 mirror left-right
    {1, 0, 0, -1},  // 2 mirror top-bottom
    {0, 1, 1, 0},   // 3 transpose
    {0, -1, -1, 0}, // 4 transverse
    {0, -1, 1, 0},  // 5 quarter turn right: the top goes to the right
    {-1, 0, 0, -1}, // 6 half turn
    {0, 1, -1, 0},  // 7 quarter turn left
};

} // namespace

uint32_t Compose(uint32_t first, uint32_t then) {
    const Matrix& f = kMatrices[first & 7];
    const Matrix& t = kMatrices[then & 7];
    const Matrix product{t.a * f.a + t.b * f.c, t.a * f.b + t.b * f.d, t.c * f.a + t.d * f.c,
                         t.c * f.b + t.d * f.d};
    for (uint32_t code = 0; code < 8; ++code) {
        if (kMatrices[code] == product)
            return code;
    }
    return kNoTurn; // unreachable: the eight form a group
}

uint32_t UprightFor(uint16_t orientation) {
    // Orientation: 1 as stored, 2 mirrored, 3 upside down, 4 mirrored top-bottom, 5 transposed,
    // 6 needs a quarter turn right, 7 transversed, 8 needs a quarter turn left.
    static constexpr uint32_t kCodes[9] = {0, 0, 1, 6, 2, 3, 5, 4, 7};
    return orientation <= 8 ? kCodes[orientation] : kNoTurn;
}

bool SwapsSides(uint32_t code) {
    return code == 3 || code == 4 || code == 5 || code == 7;
}

} // namespace kit::lossless
