// Loading for a size against the recording double: the kit's read for a size, the fit computed
// from the size the picture shows, and the cases where no resampling is needed.
#include "double_fixture.h"

namespace {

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

TEST_P(SizedLoads, FitsAsTheWholePictureWouldBeFitted) {
    const SizedCase& c = GetParam();
    KitFile("/p/a.jpg", c.width, c.height);
    Script().files["/p/a.jpg"].kit_full_width = c.full_width;
    Script().files["/p/a.jpg"].kit_full_height = c.full_height;
    Probe image(cfg_);
    ASSERT_TRUE(image.LoadBitmapForSize(L"/p/a.jpg", c.max_size, c.enlarge));
    EXPECT_EQ(image.GetCurrentFilename(), L"/p/a.jpg");
    const auto reads = recorder::CallsOf("_IS3ReadImageToRGBForSize");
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
    EXPECT_EQ(image.m_OriginalCopyRgbImg, nullptr);
    EXPECT_EQ(recorder::OpenSources(), 0);
    image.Close();
    EXPECT_EQ(NewBlocks(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SizedLoads,
    ::testing::Values(
        // 6000 x 4001 read at 1/8 is 750 x 501, whose own fit would be 256 x 171.
        SizedCase{"reduced", 750, 501, 6000, 4001, 256, true, 256, 170, 256, 170},
        // The rounding of the Part's resize: 3456 x 2304 to 800 gives 799 x 533.
        SizedCase{"rounding", 3456, 2304, 0, 0, 800, false, 799, 533, 799, 533},
        SizedCase{"already fitted", 256, 170, 0, 0, 256, true, 0, 0, 256, 170},
        SizedCase{"smaller, kept", 200, 100, 0, 0, 256, false, 0, 0, 200, 100},
        SizedCase{"smaller, enlarged", 200, 100, 0, 0, 256, true, 256, 128, 256, 128},
        SizedCase{"upright", 100, 300, 0, 0, 150, false, 50, 150, 50, 150}),
    [](const auto& param_info) {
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
    Script().resize_result = 0;
    EXPECT_FALSE(image.LoadBitmapForSize(L"/p/a.jpg", 100, true));
    EXPECT_EQ(image.m_RgbImg, nullptr);
    EXPECT_EQ(image.GetCurrentFilename(), L"/p/a.jpg");
    EXPECT_EQ(recorder::OpenSources(), 0);
    image.Close();
    EXPECT_EQ(NewBlocks(), 0u);
}

} // namespace
