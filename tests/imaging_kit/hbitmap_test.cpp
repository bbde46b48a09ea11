// A bitmap handle's 32-bit pixels to packed RGB.
#include "kit_test_util.h"

#include "platform/win32/gdi.h"

namespace kit_test {
namespace {

using KitHbitmapTest = KitTest;

TEST_F(KitHbitmapTest, PixelsComeOutAsRedGreenBlueRowsFromTheTop) {
    const uint32_t w = 5, h = 3;
    std::vector<uint8_t> bgrx(w * h * 4);
    for (uint32_t i = 0; i < w * h; ++i) {
        bgrx[4 * i] = static_cast<uint8_t>(i);           // blue
        bgrx[4 * i + 1] = static_cast<uint8_t>(100 + i); // green
        bgrx[4 * i + 2] = static_cast<uint8_t>(200 + i); // red
        bgrx[4 * i + 3] = 77;
    }
    HBITMAP bitmap = CreateBitmap(w, h, 1, 32, bgrx.data());
    ASSERT_NE(bitmap, nullptr);
    HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    std::vector<uint8_t> rgb(w * h * 3, 0xEE);
    EXPECT_NE(_IS3HBITMAPToRGB(bitmap, dc, nullptr, rgb.data()), 0);
    for (uint32_t i = 0; i < w * h; ++i) {
        EXPECT_EQ(rgb[3 * i], 200 + i);
        EXPECT_EQ(rgb[3 * i + 1], 100 + i);
        EXPECT_EQ(rgb[3 * i + 2], i);
    }
    DeleteDC(dc);
    DeleteObject(bitmap);
    // A handle that is no longer live is refused, and the buffer left alone.
    std::vector<uint8_t> untouched(w * h * 3, 0xEE);
    EXPECT_EQ(_IS3HBITMAPToRGB(bitmap, nullptr, nullptr, untouched.data()), 0);
    EXPECT_EQ(_IS3GetLastError(), uint32_t{IS3_ERR_BAD_ARGUMENT});
    EXPECT_EQ(untouched, std::vector<uint8_t>(w * h * 3, 0xEE));
}

} // namespace
} // namespace kit_test
