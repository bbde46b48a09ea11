// orvo histogram: the table of the four histograms and the PNG chart.
#include "tool_test.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace tool_test {
namespace {

using ::testing::HasSubstr;

class ToolHistogram : public ToolTest {};

// One row of the table: value, luma, red, green, blue.
std::vector<std::array<long, 5>> Rows(const std::string& out) {
    std::vector<std::array<long, 5>> rows;
    for (const std::string& line : Lines(out)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream in(line);
        std::array<long, 5> row{};
        for (long& v : row)
            in >> v;
        rows.push_back(row);
    }
    return rows;
}

TEST_F(ToolHistogram, ManyPicturesAndTrees) {
    std::filesystem::create_directories(dir / "tree/sub");
    const std::string a = Put("tree/a.bmp", Bmp(4, 2, [](uint32_t, uint32_t) {
                                  return Pixel{0, 0, 0};
                              }));
    const std::string b = Put("tree/sub/b.bmp", Bmp(3, 3, [](uint32_t, uint32_t) {
                                  return Pixel{0, 0, 0};
                              }));
    Put("tree/sub/notes.txt", "no picture");
    Result r = Run({"histogram", "-r", dir / "tree", dir / "missing.jpg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("missing.jpg"));
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(Rows(r.out).size(), 512u);
    EXPECT_EQ(lines[0], "# " + a + ": 4 x 2 pixels");
    EXPECT_EQ(lines[258], "# " + b + ": 3 x 3 pixels");
    EXPECT_EQ(Rows(r.out)[256][1], 9); // b's nine black pixels
    r = Run({"histogram", a, b, "--plot", dir / "chart.png"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("--plot draws the chart of one picture"));
}

TEST_F(ToolHistogram, CountsEveryPixelOfEachChannel) {
    // Left half pure red (luma 76), right half grey 200, on a 31 x 7 picture: 15 and 16 columns.
    const std::string bmp = Put("halves.bmp", Bmp(31, 7, [](uint32_t x, uint32_t) {
                                    return x < 15 ? Pixel{255, 0, 0} : Pixel{200, 200, 200};
                                }));
    const Result r = Run({"histogram", bmp});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("# " + bmp + ": 31 x 7 pixels"));
    const auto rows = Rows(r.out);
    ASSERT_EQ(rows.size(), 256u);
    for (size_t v = 0; v < 256; ++v) {
        EXPECT_EQ(rows[v][0], static_cast<long>(v));
        EXPECT_EQ(rows[v][1], v == 76 ? 105 : v == 200 ? 112 : 0) << v;
        EXPECT_EQ(rows[v][2], v == 255 ? 105 : v == 200 ? 112 : 0) << v;
        EXPECT_EQ(rows[v][3], v == 0 ? 105 : v == 200 ? 112 : 0) << v;
        EXPECT_EQ(rows[v][4], v == 0 ? 105 : v == 200 ? 112 : 0) << v;
    }
}

// Two colours whose four histograms each hold two counts, at values far apart: 70 pixels of
// (200, 40, 120), luma 97, and 147 of (60, 230, 160), luma 171, on a 31 x 7 picture.
std::string TwoColours() {
    return Bmp(31, 7, [](uint32_t x, uint32_t) {
        return x < 10 ? Pixel{200, 40, 120} : Pixel{60, 230, 160};
    });
}

struct Level {
    size_t histogram; // 0 luma, 1 red, 2 green, 3 blue
    int value;
    long count;
};
constexpr Level kTwoColourLevels[] = {{0, 97, 70}, {0, 171, 147}, {1, 200, 70}, {1, 60, 147},
                                      {2, 40, 70}, {2, 230, 147}, {3, 120, 70}, {3, 160, 147}};
constexpr long kTwoColourPeak = 147;

using Rgb = std::array<int, 3>;

// The brightness bars are a mid grey, each channel's line is of its own hue, the axes are ink.
bool IsBar(const Rgb& p) {
    return p[0] == p[1] && p[1] == p[2] && p[0] >= 100 && p[0] <= 210;
}
bool IsHue(const Rgb& p, size_t channel) {
    for (size_t other = 0; other < 3; ++other)
        if (other != channel && p[channel] < p[other] + 80)
            return false;
    return true;
}
bool IsInk(const Rgb& p) {
    return p[0] == p[1] && p[1] == p[2] && p[0] < 80;
}

// A chart as its pixels show it: the plot lies over the value axis, the longest run of ink in a
// row, and right of the count axis, which rises from its left end; values 0 to 255 share the
// plot's width.
struct Chart {
    RgbPicture picture;
    int left = 0, right = 0, top = 0, bottom = 0;

    Rgb At(int x, int y) const {
        const uint8_t* p = &picture.rgb[(size_t(y) * picture.width + size_t(x)) * 3];
        return {p[0], p[1], p[2]};
    }
    int X(int value) const { return left + value * (right - left) / 256; }
    // How high above the value axis the highest pixel that `is` accepts lies in value's columns.
    template <typename Is>
    int Height(int value, Is&& is) const {
        for (int y = top; y < bottom; ++y)
            for (int x = X(value); x < std::max(X(value + 1), X(value) + 1); ++x)
                if (is(At(x, y)))
                    return bottom - y;
        return 0;
    }
};

Chart ReadChart(RgbPicture picture) {
    Chart chart{std::move(picture)};
    const int width = int(chart.picture.width), height = int(chart.picture.height);
    int longest = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0, run = 0; x < width; ++x) {
            run = IsInk(chart.At(x, y)) ? run + 1 : 0;
            if (run > longest)
                longest = run, chart.bottom = y, chart.left = x - run + 2, chart.right = x + 1;
        }
    chart.top = chart.bottom;
    while (chart.top > 0 && IsInk(chart.At(chart.left - 1, chart.top - 1)))
        --chart.top;
    return chart;
}

// The chart shows each histogram of kTwoColourLevels: bars and lines as high as their counts
// make them, in their own colours, and nothing at the values of no pixel.
void ExpectChartShowsTwoColours(const std::string& png) {
    const std::optional<RgbPicture> picture = DecodePng(png);
    ASSERT_TRUE(picture.has_value());
    const Chart chart = ReadChart(*picture);
    const int plot_height = chart.bottom - chart.top;
    ASSERT_GT(chart.right - chart.left, int(picture->width) / 2) << "no value axis";
    ASSERT_GT(plot_height, int(picture->height) / 2) << "no count axis";

    const auto is = [](size_t histogram) {
        return [histogram](const Rgb& p) {
            return histogram == 0 ? IsBar(p) : IsHue(p, histogram - 1);
        };
    };
    // The tallest bar sets the scale of the others.
    const int peak = chart.Height(171, is(0));
    ASSERT_GT(peak, plot_height / 2) << "the highest count's bar";
    for (size_t histogram = 0; histogram < 4; ++histogram) {
        for (int value = 0; value < 256; ++value) {
            long count = 0;
            bool beside = false; // a line's rise to a count passes over the neighbouring values
            for (const Level& level : kTwoColourLevels) {
                if (level.histogram != histogram)
                    continue;
                count = level.value == value ? level.count : count;
                beside = beside || std::abs(level.value - value) == 1;
            }
            if (beside && histogram > 0)
                continue;
            const int expected = int(count * peak / kTwoColourPeak);
            EXPECT_NEAR(chart.Height(value, is(histogram)), expected, 2)
                << "histogram " << histogram << ", value " << value;
        }
    }
}

TEST_F(ToolHistogram, PlotShowsEachHistogramInItsColour) {
    const std::string bmp = Put("two.bmp", TwoColours());
    for (const auto& [size, expected] :
         {std::pair{std::string(), std::pair{800u, 480u}},
          std::pair{std::string("320x200"), std::pair{320u, 200u}}}) {
        std::vector<std::string> args{"histogram", bmp, "--plot", dir / "chart.png", "--force"};
        if (!size.empty())
            args.insert(args.end(), {"--size", size});
        const Result r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The table the chart draws is the fixture's.
        const auto rows = Rows(r.out);
        ASSERT_EQ(rows.size(), 256u);
        for (const Level& level : kTwoColourLevels)
            EXPECT_EQ(rows[size_t(level.value)][level.histogram + 1], level.count);
        EXPECT_THAT(r.out, HasSubstr("# chart: " + dir / "chart.png" + " (" +
                                     std::to_string(expected.first) + " x " +
                                     std::to_string(expected.second) + ")"));
        const std::string png = ReadFile(dir / "chart.png");
        EXPECT_EQ(PngSize(png), expected);
        ExpectChartShowsTwoColours(png);
    }
}

TEST_F(ToolHistogram, AnExistingChartIsKeptWithoutForce) {
    const std::string bmp = Put("two.bmp", TwoColours());
    Result r = Run({"histogram", bmp, "--plot", dir / "small.png", "--size", "320x200"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string png = ReadFile(dir / "small.png");
    r = Run({"histogram", bmp, "--plot", dir / "small.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("exists (use --force to replace it)"));
    EXPECT_EQ(ReadFile(dir / "small.png"), png);
    r = Run({"histogram", bmp, "--plot", dir / "small.png", "--force"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(PngSize(ReadFile(dir / "small.png")), std::make_pair(800u, 480u));
}

TEST_F(ToolHistogram, UnreadablePictureFails) {
    const std::string text = Put("a.png", "words");
    const Result r = Run({"histogram", text, "--plot", dir / "chart.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("orvo histogram: " + text + ": not a picture"));
    EXPECT_FALSE(std::filesystem::exists(dir / "chart.png"));
}

} // namespace
} // namespace tool_test
