// The camera's embedded preview: the real samples' JPEG and RGB previews, the smallest size
// asked for, the decodings' sizes it reports (for camera files only), and the files that give
// none.
#include "raw_fixture.h"

#include "fixture_builders/dng_builder.h"

#include <filesystem>

namespace rawtest {
namespace {

struct Preview {
    int found = 0;
    // After ReadPreview the data pointer in here is already freed; it only tells whether there was
    // a block, and the content is in bytes.
    SARAWPreview p{};
    std::vector<uint8_t> bytes;
};

// Takes over the source and closes it, so callers can pass a freshly opened one. The preview's
// block is copied and freed here, or the fixture would report it as not released.
Preview ReadPreview(HISSRC source, uint32_t min_longer_side) {
    Preview r;
    r.found = _SARAW_ReadPreview(source, min_longer_side, &r.p);
    if (r.p.data != nullptr) {
        const auto* data = static_cast<const uint8_t*>(r.p.data);
        r.bytes.assign(data, data + r.p.bytes);
        GlobalFree(r.p.data);
    }
    _IS3CloseSource(source);
    return r;
}

TEST_F(RawDecoderTest, RealSamplesGiveTheirPreviewsWhenLargeEnough) {
    if (!std::filesystem::exists(SharedRaw("README.md")))
        GTEST_SKIP() << "no RAW samples at " << SharedRaw("");
    struct Case {
        const char* path;
        uint32_t min_side;
        uint32_t format; // 0: none
        uint32_t width, height, half_width, full_width;
    };
    // The first two rows pin the limit: a preview 1440 wide is given for 1440 and withheld for
    // 1441. The decodings' widths are still reported when the preview is withheld, but are 0 for
    // the two stripped files.
    for (const Case c :
         {Case{"crw/canon_eos_d30_gil.crw", 1440, SARAW_PREVIEW_JPEG, 1440, 960, 1088, 2176},
          Case{"crw/canon_eos_d30_gil.crw", 1441, 0, 0, 0, 1088, 2176},
          Case{"nef/nikon_d1.nef", 100, SARAW_PREVIEW_RGB, 160, 120, 1006, 2012},
          Case{"nef/nikon_d1.nef", 256, 0, 0, 0, 1006, 2012},
          Case{"dng/blackmagic_pocket4k.dng", 1, 0, 0, 0, 2064, 4128},
          Case{"nef/nikon_d70_stripped_exiftool.nef", 1, 0, 0, 0, 0, 0},
          Case{"cr2/canon_stripped_exiftool.cr2", 1, 0, 0, 0, 0, 0}}) {
        SCOPED_TRACE(std::string(c.path) + " from " + std::to_string(c.min_side));
        const Preview r = ReadPreview(_IS3OpenFileSource(SharedRaw(c.path).c_str()), c.min_side);
        EXPECT_EQ(r.found != 0, c.format != 0);
        EXPECT_EQ(r.p.half_width, c.half_width);
        EXPECT_EQ(r.p.full_width, c.full_width);
        if (c.format == 0) {
            EXPECT_TRUE(r.bytes.empty());
            continue;
        }
        EXPECT_EQ(r.p.format, c.format);
        EXPECT_EQ(r.p.width, c.width);
        EXPECT_EQ(r.p.height, c.height);
        EXPECT_EQ(r.p.quarter_turns, 0u);
        if (c.format == SARAW_PREVIEW_JPEG) {
            // Has to be an ASSERT, as the next lines index the bytes. They check the marker that
            // starts every JPEG file.
            ASSERT_GT(r.bytes.size(), 2u);
            EXPECT_EQ(r.bytes[0], 0xFF);
            EXPECT_EQ(r.bytes[1], 0xD8);
        } else {
            // The rows are packed without padding: 160 x 120 x 3 is 57600 bytes.
            EXPECT_EQ(r.bytes.size(), size_t{c.width} * c.height * 3);
        }
    }
}

TEST_F(RawDecoderTest, FilesWithoutAPreviewTellTheDecodingsSizesTurned) {
    dng::Options turned;
    // Orientation 6 is a quarter turn, so the 64 x 48 picture is reported as 48 x 64, and as 24 x
    // 32 at half size.
    turned.orientation = 6;
    const auto dng = dng::Build(turned);
    const Preview r = ReadPreview(_IS3OpenMemorySource(dng.data(), dng.size()), 1);
    EXPECT_EQ(r.found, 0);
    EXPECT_EQ(r.p.data, nullptr);
    EXPECT_EQ(r.p.full_width, 48u);
    EXPECT_EQ(r.p.full_height, 64u);
    EXPECT_EQ(r.p.half_width, 24u);
    EXPECT_EQ(r.p.half_height, 32u);

    dng::Options grey;
    grey.mosaic = dng::Mosaic::GreyTiff;
    const auto tiff = dng::Build(grey);
    const Preview ordinary = ReadPreview(_IS3OpenMemorySource(tiff.data(), tiff.size()), 1);
    EXPECT_EQ(ordinary.found, 0);
    // A width of 0 is what tells an ordinary picture from a camera file that merely has no
    // preview.
    EXPECT_EQ(ordinary.p.full_width, 0u) << "not a camera's raw picture";
    EXPECT_EQ(_SARAW_ReadPreview(nullptr, 1, nullptr), 0);
}

} // namespace
} // namespace rawtest
