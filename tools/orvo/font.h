// A tiny bitmap font for the charts: printable ASCII in 5 x 7 cells.
#pragma once

#include <array>
#include <cstdint>

namespace orvo {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// Row r of the glyph holds column c (0 at the left) in bit (4 - c). A character outside
// printable ASCII shows as '?'.
const std::array<uint8_t, kGlyphHeight>& Glyph(char c);

} // namespace orvo
