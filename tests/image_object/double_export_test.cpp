// Export to the platform bitmap: strides, the byte order of 24-bit bitmap memory, and which
// buffer each export reads.
#include "double_fixture.h"

namespace {

namespace gp = platform::gdiplus;

// The 24-bit bytes of a bitmap, row by row, and its stride.
std::vector<uint8_t> LockedBytes(gp::Bitmap& bitmap, int32_t& stride) {
    // The lock asks for 24-bit pixels over the whole bitmap. The bytes are copied out before
    // UnlockBits, since Scan0 is valid only while the lock is held, and they include each row's
    // padding: a bitmap of 1 x 3 gives 4 x 3 = 12 bytes, not 9.
    gp::BitmapData data;
    const gp::Rect all{0, 0, static_cast<int32_t>(bitmap.GetWidth()),
                       static_cast<int32_t>(bitmap.GetHeight())};
    bitmap.LockBits(&all, gp::ImageLockModeRead, gp::PixelFormat24bppRGB, &data);
    stride = data.Stride;
    const auto* first = static_cast<const uint8_t*>(data.Scan0);
    std::vector<uint8_t> bytes(first, first + size_t(data.Stride) * data.Height);
    bitmap.UnlockBits(&data);
    return bytes;
}

// The expected stride is width x 3 rounded up to a multiple of 4: width 1 gives 3 and so 4, width
// 5 gives 15 and so 16, width 37 gives 111 and so 112. Width 4 gives exactly 12, the case without
// padding.
TEST_F(DoubleTest, ExportSwapsRedAndBlueIntoPaddedRows) {
    struct Case {
        uint32_t width, height;
        int32_t stride;
    };
    for (const Case& c : {Case{1, 3, 4}, Case{2, 2, 8}, Case{3, 1, 12}, Case{4, 5, 12},
                          Case{5, 2, 16}, Case{37, 9, 112}}) {
        Probe image(cfg_);
        Load(image, c.width, c.height, 40);
        // This copy is taken before the export, so that a swap done in place in the object's own
        // buffer would show in the last check.
        const std::vector<uint8_t> before(image.Pixels(),
                                          image.Pixels() + size_t{c.width} * c.height * 3);
        auto bitmap = image.GetBitmap();
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->GetWidth(), c.width);
        EXPECT_EQ(bitmap->GetHeight(), c.height);
        int32_t stride = 0;
        const auto bytes = LockedBytes(*bitmap, stride);
        EXPECT_EQ(stride, c.stride) << c.width;
        for (uint32_t y = 0; y < c.height; ++y) {
            for (uint32_t x = 0; x < c.width; ++x) {
                // The object's rows are packed while the bitmap's rows start at multiples of the
                // stride. At width 5 the second row begins at byte 15 here and at byte 16 in the
                // bitmap.
                const uint8_t* rgb = &before[(size_t{y} * c.width + x) * 3];
                const uint8_t* bgr = &bytes[size_t{y} * stride + x * 3];
                ASSERT_EQ(bgr[0], rgb[2])
                    << c.width << " x " << c.height << " at " << x << "," << y;
                ASSERT_EQ(bgr[1], rgb[1]);
                ASSERT_EQ(bgr[2], rgb[0]);
            }
        }
        auto again = image.GetBitmap();
        EXPECT_NE(again.get(), bitmap.get());
        int32_t again_stride = 0;
        EXPECT_EQ(LockedBytes(*again, again_stride), bytes);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), image.Pixels()))
            << "the object's buffer is unchanged";
        image.Close();
    }
}

// The original-size export has something to read only once a resize has kept the unscaled picture.
// Before the first load both exports give null, and after a plain load the original-size one still
// does.
TEST_F(DoubleTest, OriginalSizeExportReadsTheCopy) {
    Probe image(cfg_);
    EXPECT_EQ(image.GetBitmap(), nullptr);
    EXPECT_EQ(image.GetOriginalSizeBitmap(), nullptr);
    Load(image, 40, 30, 1);
    EXPECT_EQ(image.GetOriginalSizeBitmap(), nullptr);
    image.ResizeImage(20, true);
    auto original = image.GetOriginalSizeBitmap();
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(original->GetWidth(), 40u);
    EXPECT_EQ(original->GetHeight(), 30u);
    int32_t stride = 0;
    // Index 2 is red because bitmap memory runs blue, green, red. The value is the seed given to
    // Load, which the picture carries in its very first byte.
    EXPECT_EQ(LockedBytes(*original, stride)[2], 1) << "red of the unscaled first pixel";
    auto current = image.GetBitmap();
    EXPECT_EQ(current->GetWidth(), 20u);
    EXPECT_EQ(LockedBytes(*current, stride)[0], 0x5A);
    image.Close();
    // Both exported bitmaps are still alive here, so the count of zero also shows that they keep
    // none of the object's blocks.
    EXPECT_EQ(NewBlocks(), 0u);
}

TEST_F(DoubleTest, ExportAfterAFailedLoadIsNull) {
    Probe image(cfg_);
    EXPECT_FALSE(image.LoadBitmapFromFile(L"/p/missing.jpg"));
    EXPECT_EQ(image.GetBitmap(), nullptr);
    image.Close();
}

} // namespace
