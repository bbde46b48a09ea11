// A packed RGB drawing surface for charts: filled rectangles, thick lines and text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace orvo {

struct Rgb {
    uint8_t r, g, b;
};

class Canvas {
public:
    Canvas(int width, int height, Rgb background);

    int width() const { return width_; }
    int height() const { return height_; }
    // Rows from the top, each width × 3 bytes in the order red, green, blue.
    const std::vector<uint8_t>& pixels() const { return pixels_; }

    // The pixels x0 <= x < x1, y0 <= y < y1 that lie on the canvas.
    void FillRect(int x0, int y0, int x1, int y1, Rgb color);
    // A line drawn with a square pen of `thickness` pixels.
    void Line(int x0, int y0, int x1, int y1, Rgb color, int thickness);
    // Text with its top-left corner at (x, y), each font cell `scale` pixels square.
    void Text(int x, int y, std::string_view text, Rgb color, int scale);

    static int TextWidth(std::string_view text, int scale);
    static int TextHeight(int scale);

private:
    int width_, height_;
    std::vector<uint8_t> pixels_;
};

} // namespace orvo
