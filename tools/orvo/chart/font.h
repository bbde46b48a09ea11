// A tiny bitmap font for the charts: printable ASCII in cells 5 wide and 9 high (7 above the
// baseline, 2 below for descenders).
#pragma once

#include <array>
#include <cstdint>

namespace orvo {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 9;

// Row r of the glyph holds column c (0 at the left) in bit (4 - c). A character outside
// printable ASCII shows as '?'.
const std::array<uint8_t, kGlyphHeight>& Glyph(char c);

} // namespace orvo
