// Decoding the tiny synthetic DNG files: sizes, flat-area colours, half size, orientation, the
// factors, monochrome data, and the same bytes under every RAW file name.
#include "fixture_builders/dng_builder.h"
#include "raw_fixture.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace rawtest {
namespace {

using ::testing::ElementsAre;
using ::testing::Gt;
using ::testing::Lt;

// A colour within the fringe-free tolerance of demosaicing and 8-bit rounding.
MATCHER_P3(NearRgb, r, g, b, "") {
    // The bound of 6 is inclusive and holds per channel: against (255, 0, 0), a pixel of (249, 6,
    // 0) matches and (248, 0, 0) does not.
    return std::abs(arg[0] - r) <= 6 && std::abs(arg[1] - g) <= 6 && std::abs(arg[2] - b) <= 6;
}

const char* OrderName(dng::ByteOrder order) {
    return order == dng::ByteOrder::Big ? "big-endian" : "little-endian";
}

// The centres of the four quadrants of a w x h picture: top left, top right, bottom left,
// bottom right.
std::array<std::array<int, 3>, 4> QuadrantCentres(const Picture& p) {
    // Multiplying before dividing keeps the three-quarter point exact. A 64 x 48 picture is read
    // at x 16 and 48, y 12 and 36, far from the quadrant borders, where demosaicing mixes
    // neighbouring colours.
    const uint32_t x0 = p.width / 4, x1 = p.width * 3 / 4;
    const uint32_t y0 = p.height / 4, y1 = p.height * 3 / 4;
    return {p.at(x0, y0), p.at(x1, y0), p.at(x0, y1), p.at(x1, y1)};
}

// The parameter is the byte order the DNG is written in, so each TEST_P below runs once for
// little-endian and once for big-endian data and expects the same pixels from both.
class SyntheticDng : public RawDecoderTest, public ::testing::WithParamInterface<dng::ByteOrder> {};

TEST_P(SyntheticDng, FullAndHalfSizeKeepTheQuadrantColours) {
    dng::Options options;
    options.order = GetParam();
    const std::vector<uint8_t> file = dng::Build(options);
    struct Case {
        uint32_t flags;
        uint32_t width, height;
    };
    // The expected size follows the half-size request: 64 x 48 sensor pixels give 32 x 24. The
    // last case swaps the camera white balance for the automatic one, which must reach the same
    // four colours within the tolerance.
    for (const Case c : {Case{kFullCameraWb, 64, 48}, Case{kPreview, 32, 24},
                         Case{SARAW_SRGB_8BIT | SARAW_HALF_SIZE | SARAW_CAMERA_WB, 32, 24},
                         Case{SARAW_SRGB_8BIT | SARAW_AUTO_WB, 64, 48}}) {
        SCOPED_TRACE(testing::Message() << OrderName(GetParam()) << ", flags " << c.flags);
        const Picture p = DecodeBytes(file, c.flags);
        // A failed ASSERT leaves the test body, so the pixel reads below never run on a picture
        // that was not decoded.
        ASSERT_TRUE(p);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_THAT(QuadrantCentres(p), ElementsAre(NearRgb(255, 0, 0), NearRgb(0, 255, 0),
                                                    NearRgb(0, 0, 255), NearRgb(255, 255, 255)));
    }
}

TEST_P(SyntheticDng, OrientationTurnsThePicture) {
    // Sensor quadrants red, green / blue, white, as they must be shown for each orientation.
    struct Case {
        uint16_t orientation;
        uint32_t width, height;
        std::array<int, 4> colours; // index into red, green, blue, white, per shown quadrant
    };
    const std::array<std::array<int, 3>, 4> rgb = {
        {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};
    // Orientations 6 and 8 are quarter turns, so width and height swap. For 6 (clockwise) the
    // stored bottom left, blue, comes to the top left and the stored top left, red, to the top
    // right: {2, 0, 3, 1}. Orientation 3 is a half turn, which reverses the list and keeps the
    // size.
    for (const Case& c : {Case{1, 64, 48, {0, 1, 2, 3}}, Case{3, 64, 48, {3, 2, 1, 0}},
                          Case{6, 48, 64, {2, 0, 3, 1}}, Case{8, 48, 64, {1, 3, 0, 2}}}) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation);
        dng::Options options;
        options.order = GetParam();
        options.orientation = c.orientation;
        const Picture p = DecodeBytes(dng::Build(options), kFullCameraWb);
        ASSERT_TRUE(p);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        const auto centres = QuadrantCentres(p);
        for (int q = 0; q < 4; ++q) {
            const auto& want = rgb[static_cast<size_t>(c.colours[static_cast<size_t>(q)])];
            EXPECT_THAT(centres[static_cast<size_t>(q)], NearRgb(want[0], want[1], want[2]))
                << "shown quadrant " << q;
        }
    }
}

TEST_P(SyntheticDng, MonochromeDataIsExpandedToGrey) {
    dng::Options options;
    options.order = GetParam();
    options.mosaic = dng::Mosaic::None;
    options.scene = [](uint32_t x, uint32_t) {
        // The step lies at column 32; the samples below at columns 10 and 50 stay well clear of it
        // on either side.
        const double v = x < 32 ? 0.15 : 1.0;
        return std::array<double, 3>{v, v, v};
    };
    for (const uint32_t flags : {kPreview, kFullCameraWb}) {
        const Picture p = DecodeBytes(dng::Build(options), flags);
        ASSERT_TRUE(p);
        // No mosaic to halve: half size has no effect.
        EXPECT_EQ(p.width, 64u);
        EXPECT_EQ(p.height, 48u);
        const auto dark = p.at(10, 24), light = p.at(50, 24);
        // Exact equality, not the NearRgb tolerance: a single grey sample is spread over the
        // channels, so there is no colour interpolation that could make them differ.
        EXPECT_EQ(dark[0], dark[1]);
        EXPECT_EQ(dark[1], dark[2]);
        EXPECT_EQ(light[0], light[2]);
        EXPECT_THAT(dark[0], Lt(light[0] - 100));
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, SyntheticDng,
                         ::testing::Values(dng::ByteOrder::Little, dng::ByteOrder::Big),
                         [](const auto& test) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // suffixes, so the hyphenated text of OrderName cannot serve here.
                             return test.param == dng::ByteOrder::Big ? "Big" : "Little";
                         });

// A scene for the factors: a white band that fixes the white point, and a ramp of greys.
std::vector<uint8_t> RampFile() {
    dng::Options options;
    options.scene = [](uint32_t x, uint32_t y) {
        // Rows 0 to 7 are full white; below them the ramp rises from 0.02 at x = 0 to 0.52 at x =
        // 63, which leaves headroom for the factors that brighten.
        const double v = y < 8 ? 1.0 : 0.02 + 0.5 * x / 63.0;
        return std::array<double, 3>{v, v, v};
    };
    return dng::Build(options);
}

// Mean of the three channels in column x, read two thirds down: row 32 of 48, below the white band
// of RampFile. Only meaningful for a decoded picture.
int Grey(const Picture& p, uint32_t x) {
    const auto c = p.at(x, p.height * 2 / 3);
    return (c[0] + c[1] + c[2]) / 3;
}

using FactorsTest = RawDecoderTest;

TEST_F(FactorsTest, EachFactorChangesThePictureAsDocumented) {
    const std::vector<uint8_t> file = RampFile();
    // Contrast, the first value, is neutral at 0; the other three are multipliers, neutral at 1.
    // Saturation is the third.
    const Factors neutral{0.0, 1.0, 1.0, 1.0};
    const Picture base = DecodeBytes(file, kFullCameraWb, neutral);
    ASSERT_TRUE(base);
    // Find a shadow and a highlight of the ramp in the neutral picture.
    uint32_t shadow = 0, highlight = 0;
    // The ramp rises to the right, so the first column above each threshold is kept. Zero can mean
    // "not found yet" because the scan starts at column 4. Later pictures are compared at these
    // same columns, so only the factor differs.
    for (uint32_t x = 4; x < 60; ++x) {
        if (shadow == 0 && Grey(base, x) > 50)
            shadow = x;
        if (highlight == 0 && Grey(base, x) > 170)
            highlight = x;
    }
    ASSERT_NE(shadow, 0u);
    ASSERT_NE(highlight, 0u);

    const Picture contrast = DecodeBytes(file, kFullCameraWb, {0.6, 1.0, 1.0, 1.0});
    ASSERT_TRUE(contrast);
    EXPECT_THAT(Grey(contrast, shadow), Lt(Grey(base, shadow) - 5)) << "shadows deepen";
    EXPECT_THAT(Grey(contrast, highlight), Gt(Grey(base, highlight) + 5)) << "highlights lift";

    const Picture flatter = DecodeBytes(file, kFullCameraWb, {-0.6, 1.0, 1.0, 1.0});
    ASSERT_TRUE(flatter);
    EXPECT_THAT(Grey(flatter, shadow), Gt(Grey(base, shadow) + 5));

    // Each entry doubles one factor and leaves the rest neutral, so a rise in the shadow can come
    // from that factor alone.
    for (const Factors& brighter : {Factors{0.0, 2.0, 1.0, 1.0}, Factors{0.0, 1.0, 1.0, 2.0}}) {
        const Picture p = DecodeBytes(file, kFullCameraWb, brighter);
        ASSERT_TRUE(p);
        EXPECT_THAT(Grey(p, shadow), Gt(Grey(base, shadow) + 10))
            << "brightness " << brighter.brightness << ", exposure " << brighter.exposure;
    }
}

TEST_F(FactorsTest, SaturationScalesTheDistanceFromGrey) {
    const std::vector<uint8_t> file = dng::Build({});
    // At saturation 0 the channels must meet exactly, even with contrast raised as well. The pixel
    // read is the centre of the red quadrant, where they would otherwise lie furthest apart.
    const Picture grey = DecodeBytes(file, kFullCameraWb, {0.6, 1.0, 0.0, 1.0});
    ASSERT_TRUE(grey);
    const auto red = grey.at(16, 12);
    EXPECT_EQ(red[0], red[1]);
    EXPECT_EQ(red[1], red[2]);
    // Out-of-range and non-finite factors are taken within their ranges, not refused.
    const Picture odd = DecodeBytes(file, kFullCameraWb, {1e9, -0.5, std::nan(""), 1e-9});
    EXPECT_TRUE(odd);
}

TEST_F(RawDecoderTest, UnknownFlagBitsAreIgnored) {
    const std::vector<uint8_t> file = dng::Build({});
    const Picture plain = DecodeBytes(file, kPreview);
    // The mask sets bits 7 to 11 and 16 to 31 on top of the preview flags; the output must stay
    // identical byte for byte.
    const Picture extra = DecodeBytes(file, kPreview | 0xFFFF0F80u);
    ASSERT_TRUE(plain);
    ASSERT_TRUE(extra);
    EXPECT_EQ(plain.bytes(), extra.bytes());
}

TEST_F(RawDecoderTest, TheSameBytesDecodeTheSameUnderEveryFileName) {
    const std::vector<uint8_t> file = dng::Build({});
    const Picture from_memory = DecodeBytes(file, kPreview);
    ASSERT_TRUE(from_memory);
    // The process id keeps test processes that run at the same time out of each other's folder.
    const auto dir =
        std::filesystem::temp_directory_path() / ("orvo_raw_names_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (const char* ext : {".nef", ".cr2", ".orf", ".raf", ".srf", ".crw", ".tif", ".dng"}) {
        const auto path = dir / (std::string("photo") + ext);
        // The stream is a temporary, destroyed at the end of the statement; that flushes and
        // closes the file before DecodeFile opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()),
                   static_cast<std::streamsize>(file.size()));
        const Picture p = DecodeFile(path.string(), kPreview);
        ASSERT_TRUE(p) << ext;
        EXPECT_EQ(p.width, from_memory.width) << ext;
        EXPECT_EQ(p.height, from_memory.height) << ext;
        EXPECT_EQ(p.bytes(), from_memory.bytes()) << ext;
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace rawtest
