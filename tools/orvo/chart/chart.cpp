/*
 * Lays out and paints a histogram chart on a canvas. The highest count fixes the tick step and the
 * top of the scale, the widest tick label fixes the left margin, and what remains becomes the plot
 * area. Two small mappings then turn values and counts into pixels for everything inside it.
 * Painting order matters, since later shapes cover earlier ones: grid, brightness bars, channel
 * lines, then the axes.
 */
#include "chart/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace orvo {

namespace {

constexpr Rgb kWhite{255, 255, 255}, kPlotBackground{250, 250, 250}, kGrid{225, 225, 225},
    kInk{40, 40, 40}, kLuma{180, 180, 180};
constexpr std::array<Rgb, 3> kChannelColors{Rgb{215, 40, 40}, Rgb{30, 150, 50}, Rgb{40, 80, 215}};
constexpr std::array<const char*, 4> kNames{"luma", "red", "green", "blue"};

// A tick step of 1, 2 or 5 times a power of ten that gives at most five steps up to `top`.
int64_t TickStep(int64_t top) {
    // Candidates rise 1, 2, 5, 10, 20 and so on, so the first that fits is the smallest. A top of
    // 1234 is too much for 200 (5 × 200 = 1000) and gives 500.
    for (int64_t power = 1;; power *= 10) {
        for (int64_t m : {1, 2, 5}) {
            if (top <= 5 * m * power)
                return m * power;
        }
    }
}

// The rounding loses nothing on tick values: at most five steps reach the top, so a tick of 10,000
// or more means a step of at least 2,000, and one of a million or more a step of at least 200,000.
std::string CountLabel(int64_t v) {
    char text[32];
    if (v >= 10'000'000)
        std::snprintf(text, sizeof text, "%.0fM", static_cast<double>(v) / 1e6);
    else if (v >= 1'000'000)
        std::snprintf(text, sizeof text, "%.1fM", static_cast<double>(v) / 1e6);
    else if (v >= 10'000)
        std::snprintf(text, sizeof text, "%.0fk", static_cast<double>(v) / 1e3);
    else
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
    return text;
}

// The title cut to `columns` characters, with "..." where it was cut.
std::string Fit(std::string_view title, size_t columns) {
    if (title.size() <= columns)
        return std::string(title);
    // The end of the title is kept: "histograms" in 8 columns becomes "...grams". `columns` must
    // be at least 3, or the unsigned subtraction wraps.
    return "..." + std::string(title.substr(title.size() - (columns - 3)));
}

} // namespace

Canvas DrawHistogramChart(const Histograms& h, int width, int height, std::string_view title) {
    Canvas canvas(width, height, kWhite);
    const int s = width >= 560 && height >= 360 ? 2 : 1; // font scale
    const int line = Canvas::TextHeight(s) + 4 * s;

    // Starting at 1 keeps `top` above zero for empty histograms, as y_of divides by it.
    int64_t peak = 1;
    for (const auto& counts : h.counts)
        peak = std::max(peak, *std::max_element(counts.begin(), counts.end()));
    const int64_t step = TickStep(peak);
    // Rounded up to a whole step: a peak of 1234 with step 500 gives 1500.
    const int64_t top = (peak + step - 1) / step * step;

    // Measured before anything is drawn, because the left edge of the plot depends on it.
    int label_width = 0;
    for (int64_t v = 0; v <= top; v += step)
        label_width = std::max(label_width, Canvas::TextWidth(CountLabel(v), s));
    const int left = label_width + 8 * s, right = width - 8 * s;
    const int plot_top = 2 * line + 4 * s, bottom = height - 2 * line - 2 * s;
    const int plot_w = right - left, plot_h = bottom - plot_top;
    // Value 256 maps to `right`, and a bar ends where the next begins, so integer rounding leaves
    // no gaps between bars.
    auto x_of = [&](int value) { return left + value * plot_w / 256; };
    // Canvas rows count downwards: a count of 0 lands on `bottom` and `top` on plot_top.
    auto y_of = [&](int64_t count) {
        return bottom - static_cast<int>(
                            static_cast<double>(count) * plot_h / static_cast<double>(top) + 0.5);
    };

    canvas.Text(4 * s, 4 * s, Fit(title, static_cast<size_t>((width - 8 * s) / (6 * s))), kInk, s);
    canvas.FillRect(left, plot_top, right, bottom, kPlotBackground);
    for (int64_t v = 0; v <= top; v += step) {
        const int y = y_of(v);
        canvas.FillRect(left, y, right, y + 1, kGrid);
        const std::string label = CountLabel(v);
        canvas.Text(left - 4 * s - Canvas::TextWidth(label, s), y - Canvas::TextHeight(s) / 2,
                    label, kInk, s);
    }
    for (int value : {0, 64, 128, 192, 255}) {
        // Half a bar's width, which puts the tick in the middle of its value's bar.
        const int x = x_of(value) + plot_w / 512;
        canvas.FillRect(x, plot_top, x + 1, bottom, kGrid);
        canvas.FillRect(x, bottom, x + 1, bottom + 3 * s, kInk);
        const std::string label = std::to_string(value);
        canvas.Text(x - Canvas::TextWidth(label, s) / 2, bottom + 5 * s, label, kInk, s);
    }

    // Brightness, filled: one bar per value.
    for (int value = 0; value < 256; ++value)
        canvas.FillRect(x_of(value), y_of(h.counts[0][static_cast<size_t>(value)]), x_of(value + 1),
                        bottom, kLuma);
    // The channels, as lines through the middle of each value's bar.
    for (size_t c = 0; c < 3; ++c) {
        const auto& counts = h.counts[c + 1];
        // Starts at 1 because each segment runs from the previous value's point to this one.
        for (int value = 1; value < 256; ++value) {
            canvas.Line((x_of(value - 1) + x_of(value)) / 2,
                        y_of(counts[static_cast<size_t>(value - 1)]),
                        (x_of(value) + x_of(value + 1)) / 2,
                        y_of(counts[static_cast<size_t>(value)]), kChannelColors[c], s);
        }
    }

    // Drawn after the bars and channel lines so that these do not cover the axes.
    canvas.FillRect(left - 1, plot_top, left, bottom + 1, kInk);
    canvas.FillRect(left - 1, bottom, right, bottom + 1, kInk);
    const char* x_title = "value (0 to 255)";
    canvas.Text(left + (plot_w - Canvas::TextWidth(x_title, s)) / 2, height - line + 2 * s, x_title,
                kInk, s);
    canvas.Text(4 * s, line + 2 * s, "pixels", kInk, s);

    // The legend, along the top right above the plot.
    int x = right;
    // Placed from the right edge leftwards, last name first, so it reads luma, red, green, blue.
    // Each entry takes 8 for the swatch, 3 of gap, the text and 5 of space, in units of the font
    // scale.
    for (size_t i = kNames.size(); i-- > 0;) {
        x -= Canvas::TextWidth(kNames[i], s) + 16 * s;
        const Rgb color = i == 0 ? kLuma : kChannelColors[i - 1];
        const int y = line + 2 * s;
        canvas.FillRect(x, y, x + 8 * s, y + Canvas::TextHeight(s), color);
        canvas.Text(x + 11 * s, y, kNames[i], kInk, s);
    }
    return canvas;
}

} // namespace orvo
