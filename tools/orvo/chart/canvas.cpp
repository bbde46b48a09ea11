/*
 * Draws by filling rectangles: the background, the pen of a line and the dots of a glyph all go
 * through FillRect. It alone writes pixels and clips to the canvas, so lines and text may run over
 * the edges.
 */
#include "chart/canvas.h"

#include "chart/font.h"

#include <algorithm>
#include <cstdlib>

namespace orvo {

Canvas::Canvas(int width, int height, Rgb background)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height * 3) {
    FillRect(0, 0, width, height, background);
}

void Canvas::FillRect(int x0, int y0, int x1, int y1, Rgb color) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, width_), y1 = std::min(y1, height_);
    for (int y = y0; y < y1; ++y) {
        uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x0) * 3];
        for (int x = x0; x < x1; ++x, p += 3)
            p[0] = color.r, p[1] = color.g, p[2] = color.b;
    }
}

void Canvas::Line(int x0, int y0, int x1, int y1, Rgb color, int thickness) {
    // Bresenham's walk, stamping the pen at every step.
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    // The far edge is exclusive: thickness 3 gives 1 and 2, covering -1 to +1 around the point;
    // thickness 2 gives 0 and 2, leaning right and down.
    const int before = (thickness - 1) / 2, after = thickness - before;
    for (int err = dx + dy;;) {
        FillRect(x0 - before, y0 - before, x0 + after, y0 + after, color);
        if (x0 == x1 && y0 == y1)
            break;
        // Both tests use the error from before this step, so x and y can move together. From (0,0)
        // to (2,1) the walk visits (1,1), then (2,1).
        const int e2 = 2 * err;
        if (e2 >= dy)
            err += dy, x0 += sx;
        if (e2 <= dx)
            err += dx, y0 += sy;
    }
}

void Canvas::Text(int x, int y, std::string_view text, Rgb color, int scale) {
    for (char c : text) {
        const auto& rows = Glyph(c);
        for (int r = 0; r < kGlyphHeight; ++r) {
            for (int col = 0; col < kGlyphWidth; ++col) {
                if (rows[static_cast<size_t>(r)] & (1u << (kGlyphWidth - 1 - col))) {
                    const int px = x + col * scale, py = y + r * scale;
                    FillRect(px, py, px + scale, py + scale, color);
                }
            }
        }
        // One blank column follows each character.
        x += (kGlyphWidth + 1) * scale;
    }
}

int Canvas::TextWidth(std::string_view text, int scale) {
    // The gap after the last character is taken off: three characters at scale 2 are 3 × 12 - 2 =
    // 34 wide.
    return text.empty() ? 0 : static_cast<int>(text.size()) * (kGlyphWidth + 1) * scale - scale;
}

int Canvas::TextHeight(int scale) {
    return kGlyphHeight * scale;
}

} // namespace orvo
