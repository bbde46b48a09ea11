// Loading for a size against the recording double: the kit's read for a size, the fit computed
// from the size the picture shows, and the cases where no resampling is needed.
#include "double_fixture.h"

namespace {

// Loads pictures to fit a longest side, first ordinary files and then RAW files. For ordinary
// files a table scripts what the kit's read gives, and one test checks the read, the resampling
// and the final size. For RAW files a fixture scripts a preview and the decoding sizes; its tests
// go from the cached preview to the file's own preview and on to the smallest decoding that will
// do. The recorded calls and the name of the cache file written tell which source was taken. Loops
// clear the calls between loads, while the scripted files stay.
struct SizedCase {
    const char* what;
    uint32_t width, height;           // what the kit's read gives
    uint32_t full_width, full_height; // the size it says that shows (0: its own)
    int32_t max_size;
    bool enlarge;
    int64_t resized_width, resized_height; // 0: no resampling
    int32_t width_after, height_after;
};

class SizedLoads : public DoubleTest, public ::testing::WithParamInterface<SizedCase> {};

// Two sizes take part in a reduced read. The resampling starts from the pixels that were read, 750
// x 501, but its target is computed from the full size, 6000 x 4001, so the result has the same
// size as a fit of the whole picture.
TEST_P(SizedLoads, FitsAsTheWholePictureWouldBeFitted) {
    const SizedCase& c = GetParam();
    KitFile("/p/a.jpg", c.width, c.height);
    Script().files["/p/a.jpg"].kit_full_width = c.full_width;
    Script().files["/p/a.jpg"].kit_full_height = c.full_height;
    Probe image(cfg_);
    ASSERT_TRUE(image.LoadBitmapForSize(L"/p/a.jpg", c.max_size, c.enlarge));
    EXPECT_EQ(image.GetCurrentFilename(), L"/p/a.jpg");
    const auto reads = recorder::CallsOf("_IS3ReadImageToRGBForSize");
    // Fatal, because reads[0] below needs an element.
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].Int(1), c.max_size);
    EXPECT_EQ(Count("_IS3ReadImageToRGB"), 0u);
    const auto resizes = recorder::CallsOf("_IS3ResizeImage");
    if (c.resized_width == 0) {
        EXPECT_TRUE(resizes.empty());
    } else {
        ASSERT_EQ(resizes.size(), 1u);
        EXPECT_EQ(resizes[0].Int(1), c.width);
        EXPECT_EQ(resizes[0].Int(2), c.height);
        EXPECT_EQ(resizes[0].Int(5), c.resized_width);
        EXPECT_EQ(resizes[0].Int(6), c.resized_height);
    }
    EXPECT_EQ(image.GetWidth(), c.width_after);
    EXPECT_EQ(image.GetHeight(), c.height_after);
    // A load for a size keeps no second copy of the picture.
    EXPECT_EQ(image.m_OriginalCopyRgbImg, nullptr);
    EXPECT_EQ(recorder::OpenSources(), 0);
    image.Close();
    EXPECT_EQ(NewBlocks(), 0u);
}

// Fractions are cut off: 4001 x 256 / 6000 is 170.7 and gives 170, while 501 x 256 / 750 is just
// above 171. The longer side is the one fitted, so 100 x 300 to 150 gives 50 x 150. `enlarge`
// matters only for pictures smaller than the size: 200 x 100 stays as it is without it and becomes
// 256 x 128 with it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizedLoads,
    ::testing::Values(
        // 6000 x 4001 read at 1/8 is 750 x 501, whose own fit would be 256 x 171.
        SizedCase{"reduced", 750, 501, 6000, 4001, 256, true, 256, 170, 256, 170},
        // The rounding of ResizeImage: 3456 x 2304 to 800 gives 799 x 533.
        SizedCase{"rounding", 3456, 2304, 0, 0, 800, false, 799, 533, 799, 533},
        SizedCase{"already fitted", 256, 170, 0, 0, 256, true, 0, 0, 256, 170},
        SizedCase{"smaller, kept", 200, 100, 0, 0, 256, false, 0, 0, 200, 100},
        SizedCase{"smaller, enlarged", 200, 100, 0, 0, 256, true, 256, 128, 256, 128},
        SizedCase{"upright", 100, 300, 0, 0, 150, false, 50, 150, 50, 150}),
    [](const auto& param_info) {
        // gtest accepts only letters, digits and underscores in these names, so blanks and commas
        // are replaced: "smaller, kept" becomes "smaller__kept". Another sign in `what` needs its
        // own replacement, and two rows must not end up with the same name.
        std::string name = param_info.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        std::replace(name.begin(), name.end(), ',', '_');
        return name;
    });

TEST_F(DoubleTest, SizedLoadFailuresLeaveNoPicture) {
    KitFile("/p/a.jpg", 640, 480);
    Probe image(cfg_);
    EXPECT_FALSE(image.LoadBitmapForSize(L"/p/missing.jpg", 100, true));
    EXPECT_FALSE(image.LoadBitmapForSize(L"/p/a.jpg", 0, true)) << "no size to fit to";
    // The read succeeds and only the resampling fails. The picture already read must then be
    // dropped, and not handed out at the wrong size, but the file name stays set.
    Script().resize_result = 0;
    EXPECT_FALSE(image.LoadBitmapForSize(L"/p/a.jpg", 100, true));
    EXPECT_EQ(image.m_RgbImg, nullptr);
    EXPECT_EQ(image.GetCurrentFilename(), L"/p/a.jpg");
    EXPECT_EQ(recorder::OpenSources(), 0);
    image.Close();
    EXPECT_EQ(NewBlocks(), 0u);
}

// The RAW road for a size, on a RAW file with an RGB preview of 300 x 200.
class SizedRaw : public DoubleTest {
protected:
    void SetUp() override {
        DoubleTest::SetUp();
        // The seeds differ, 1 for the decoding and 2 for the preview, so a pixel can show where a
        // picture came from.
        RawFile(kRaw, 600, 400, 1);
        Script().files[kRaw].raw_preview = recorder::Picture{300, 200, 2, {}};
        Script().files[kRaw].raw_half_longer = 600;
        Script().files[kRaw].raw_full_width = 1200;
        Script().files[kRaw].raw_full_height = 800;
    }
    static std::string CachePath(const std::string& variant) {
        std::string path = recorder::CachePathOf(kRaw);
        // Puts the variant before the last four characters, the extension of the cache path. An
        // empty variant gives the plain cache path.
        return path.insert(path.size() - 4, variant);
    }
    // The names of the files written, in order.
    static std::vector<std::string> Written() {
        // Built from the openings of destinations, so a file counts as soon as it is opened,
        // whether or not the write succeeds.
        std::vector<std::string> names;
        for (const auto& call : recorder::CallsOf("_IS3OpenFileDest"))
            names.push_back(call.Text(0));
        return names;
    }
    // The loads below spell this path again as a wide literal, and the two must stay the same.
    static constexpr const char* kRaw = "/p/shot.nef";
};

// The kit's turn value is the number of quarter turns less one, and no call is made for none. Odd
// turns exchange the sides: 300 x 200 becomes 200 x 300, which fits 150 as 100 x 150.
TEST_F(SizedRaw, APreviewLargeEnoughIsTurnedFittedAndCached) {
    struct Case {
        uint32_t turns;
        int64_t kit_turn; // -1: none
        int32_t width, height;
    };
    for (const Case c : {Case{0, -1, 150, 100}, Case{1, 0, 100, 150}, Case{2, 1, 150, 100},
                         Case{3, 2, 100, 150}}) {
        SCOPED_TRACE("quarter turns " + std::to_string(c.turns));
        recorder::ClearCalls();
        Script().files[kRaw].preview_turns = c.turns;
        Probe image(cfg_);
        ASSERT_TRUE(image.LoadBitmapForSize(L"/p/shot.nef", 150, false));
        EXPECT_EQ(image.GetWidth(), c.width);
        EXPECT_EQ(image.GetHeight(), c.height);
        const auto turns = recorder::CallsOf("_IS3QuickRotateImageInPlace");
        ASSERT_EQ(turns.size(), c.kit_turn < 0 ? 0u : 1u);
        if (c.kit_turn >= 0) {
            EXPECT_EQ(turns[0].Int(3), c.kit_turn);
        }
        EXPECT_EQ(recorder::CallsOf("_SARAW_ReadPreview").at(0).Int(1), 150);
        EXPECT_EQ(Count("_SARAW_ReadRAW"), 0u) << "no decoding";
        EXPECT_EQ(Written(), std::vector<std::string>{CachePath("-preview")});
        EXPECT_EQ(recorder::DecoderSessions(), 0);
        EXPECT_EQ(recorder::OpenSources(), 0);
        image.Close();
    }
    EXPECT_EQ(NewBlocks(), 0u);
}

// The decoding is 3:2, so a 300 x 204 preview has 4 rows too many, 2 of them at the top, and 306 x
// 200 has 6 extra columns, 3 at the left. Both lose just under 2% of that side. 300 x 225 would
// lose 25 of 225 rows, about 11%, and 320 x 200 would lose 20 of 320 columns, about 6%; both are
// decoded instead.
TEST_F(SizedRaw, APreviewFramedOtherwiseIsCroppedToTheDecodingOrNotUsed) {
    struct Case {
        uint32_t width, height; // the preview's, framed otherwise than the 3:2 decoding
        bool used;
        uint32_t crop_top, crop_left;
    };
    // Within 2% of a side the centre is taken; a 4:3 preview (a letterboxed thumbnail) is not.
    for (const Case c : {Case{300, 204, true, 2, 0}, Case{306, 200, true, 0, 3},
                         Case{300, 225, false, 0, 0}, Case{320, 200, false, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        recorder::ClearCalls();
        Script().files[kRaw].raw_preview = recorder::Picture{c.width, c.height, 2, {}};
        Probe image(cfg_);
        // The size equals the cropped width, so nothing is resampled and the first pixel is still
        // an untouched byte of the preview.
        ASSERT_TRUE(image.LoadBitmapForSize(L"/p/shot.nef", 300, false));
        EXPECT_EQ(Count("_SARAW_ReadRAW"), c.used ? 0u : 1u);
        if (c.used) {
            EXPECT_EQ(image.GetWidth(), 300);
            EXPECT_EQ(image.GetHeight(), 200);
            // The double's pixels count up byte by byte from the seed: the first one kept tells
            // where the crop began.
            const size_t first = (c.crop_top * c.width + c.crop_left) * 3 + 2;
            EXPECT_EQ(static_cast<const uint8_t*>(image.m_RgbImg)[0], first & 0xFF);
            EXPECT_EQ(Written(), std::vector<std::string>{CachePath("-preview")});
        }
        image.Close();
    }
    EXPECT_EQ(NewBlocks(), 0u);
}

TEST_F(SizedRaw, APreviewKeptInTheCacheIsReadInsteadOfTheFile) {
    KitFile(CachePath("-preview"), 300, 200);
    Script().cache_keys[CachePath("-preview")] = recorder::KeyOf(kRaw);
    Probe image(cfg_);
    ASSERT_TRUE(image.LoadBitmapForSize(L"/p/shot.nef", 150, false));
    EXPECT_EQ(image.GetWidth(), 150);
    EXPECT_EQ(Count("_SARAW_Initialize"), 0u);
    EXPECT_EQ(recorder::CallsOf("_IS3ReadImageToRGBForSize").at(0).Text(0), CachePath("-preview"));
    image.Close();

    // Kept for a smaller size: the file's own preview is read again.
    recorder::ClearCalls();
    // The entry from above still stands, so the size alone rules this file out: 120 is less than
    // the 150 asked for.
    KitFile(CachePath("-preview"), 120, 80);
    Probe larger(cfg_);
    ASSERT_TRUE(larger.LoadBitmapForSize(L"/p/shot.nef", 150, false));
    EXPECT_EQ(Count("_SARAW_ReadPreview"), 1u);
    EXPECT_EQ(larger.GetWidth(), 150);
    larger.Close();
    EXPECT_EQ(NewBlocks(), 0u);
}

// The fixture's preview is 300 on its longer side, too small for 400 and 700, so each case goes on
// to a decoding.
TEST_F(SizedRaw, WithoutAPreviewTheSmallestDecodingThatIsLargeEnough) {
    struct Case {
        int32_t size;
        bool small_setting;  // RAWConvertSmall
        int64_t flags;       // of the decoding
        const char* variant; // of the cache file written
    };
    // Half size (600 on the longer side) serves up to 600; the settings' decoding is
    // OpenRaw's, cached under OpenRaw's name.
    for (const Case c : {Case{400, true, 52, ""}, Case{400, false, 52, "-half"},
                         Case{700, true, 48, "-full"}, Case{700, false, 48, ""}}) {
        SCOPED_TRACE(std::to_string(c.size) + (c.small_setting ? " small" : " full"));
        recorder::ClearCalls();
        cfg_.SetBool(L"RAWConvertSmall", c.small_setting);
        Probe image(cfg_);
        ASSERT_TRUE(image.LoadBitmapForSize(L"/p/shot.nef", c.size, true));
        EXPECT_EQ(std::max(image.GetWidth(), image.GetHeight()), c.size);
        const auto decodes = recorder::CallsOf("_SARAW_ReadRAW");
        ASSERT_EQ(decodes.size(), 1u);
        EXPECT_EQ(decodes[0].Int(6), c.flags);
        EXPECT_EQ(Written(), std::vector<std::string>{CachePath(c.variant)});
        EXPECT_EQ(recorder::DecoderSessions(), 0);
        EXPECT_EQ(recorder::OpenSources(), 0);
        image.Close();
    }
    EXPECT_EQ(NewBlocks(), 0u);
}

// A .tif may hold RAW data, so the decoder is asked for a preview first. When it does not take the
// file, the load falls back to the kit's read for a size, with the decoder session and its source
// closed again.
TEST_F(DoubleTest, AnOrdinaryTifLoadedForASizeIsNotDecodedAsRaw) {
    KitFile("/p/scan.tif", 640, 480);
    Probe image(cfg_);
    ASSERT_TRUE(image.LoadBitmapForSize(L"/p/scan.tif", 320, false));
    EXPECT_EQ(image.GetWidth(), 320);
    EXPECT_EQ(Count("_SARAW_ReadPreview"), 1u);
    EXPECT_EQ(Count("_SARAW_ReadRAW"), 0u) << "the decoder did not take it";
    EXPECT_EQ(Count("_IS3ReadImageToRGBForSize"), 1u);
    EXPECT_EQ(recorder::DecoderSessions(), 0);
    EXPECT_EQ(recorder::OpenSources(), 0);
    image.Close();
    EXPECT_EQ(NewBlocks(), 0u);
}

} // namespace
