// orvo histogram: the table of the four histograms and the PNG chart.
#include "tool_test.h"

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

TEST_F(ToolHistogram, PlotIsAValidPngOfTheStatedSize) {
    const std::string jpg = Put("a.jpg", CameraJpeg(120, 80));
    Result r = Run({"histogram", jpg, "--plot", dir / "chart.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string png = ReadFile(dir / "chart.png");
    EXPECT_EQ(PngSize(png), std::make_pair(800u, 480u));
    EXPECT_TRUE(PngDecodes(png));
    EXPECT_THAT(r.out, HasSubstr("# chart: " + dir / "chart.png" + " (800 x 480)"));

    r = Run({"histogram", jpg, "--plot", dir / "small.png", "--size", "320x200"});
    ASSERT_EQ(r.status, 0) << r.err;
    png = ReadFile(dir / "small.png");
    EXPECT_EQ(PngSize(png), std::make_pair(320u, 200u));
    EXPECT_TRUE(PngDecodes(png));

    // An existing chart is kept without --force.
    r = Run({"histogram", jpg, "--plot", dir / "small.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("exists (use --force to replace it)"));
    EXPECT_EQ(ReadFile(dir / "small.png"), png);
    r = Run({"histogram", jpg, "--plot", dir / "small.png", "--force"});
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
