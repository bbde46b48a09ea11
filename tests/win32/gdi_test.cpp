/*
 * Creates and deletes device contexts and bitmaps and checks what their handles give back.
 * Failures show as a null handle or a zero result, not as exceptions. Each test notes
 * GdiLiveObjects at its start and expects the same number at its end, so an object left behind or
 * counted twice shows.
 */
#include "platform/win32/gdi.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Gdi, DisplayDeviceContextOnly) {
    const size_t before = GdiLiveObjects();
    HDC a = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    // The driver name is matched without regard to case, and every call makes a new context.
    HDC b = CreateDCA("display", nullptr, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(CreateDCA("WINSPOOL", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(CreateDCA(nullptr, nullptr, nullptr, nullptr), nullptr);
    // Only the two contexts count; the two refused calls before this line added nothing.
    EXPECT_EQ(GdiLiveObjects(), before + 2);
    EXPECT_NE(DeleteDC(a), 0);
    EXPECT_EQ(DeleteDC(a), 0) << "a second delete is refused, not a double free";
    EXPECT_NE(DeleteDC(b), 0);
    EXPECT_EQ(DeleteDC(nullptr), 0);
    EXPECT_EQ(GdiLiveObjects(), before);
}

TEST(Gdi, BitmapHandleKeepsItsPixels) {
    const size_t before = GdiLiveObjects();
    // 3 x 2 pixels, each byte distinct so that any mix-up of rows or channels shows.
    std::vector<uint8_t> bits(3 * 2 * 4);
    for (size_t i = 0; i < bits.size(); ++i)
        bits[i] = uint8_t(i + 1);
    HBITMAP bitmap = CreateBitmap(3, 2, 1, 32, bits.data());
    ASSERT_NE(bitmap, nullptr);
    bits.assign(bits.size(), 0); // the handle has its own copy

    GdiBitmapPixels pixels{};
    ASSERT_NE(GdiGetBitmapPixels(bitmap, &pixels), 0);
    EXPECT_EQ(pixels.width, 3u);
    EXPECT_EQ(pixels.height, 2u);
    // 3 pixels of 4 bytes give 12, so rows follow each other without padding and the 24 bytes can
    // be compared in one run.
    EXPECT_EQ(pixels.stride, 12u);
    for (size_t i = 0; i < 24; ++i)
        EXPECT_EQ(pixels.bgrx[i], i + 1) << i;
    EXPECT_EQ(GdiGetBitmapPixels(bitmap, nullptr), 0);

    EXPECT_NE(DeleteObject(bitmap), 0);
    EXPECT_EQ(DeleteObject(bitmap), 0);
    EXPECT_EQ(GdiGetBitmapPixels(bitmap, &pixels), 0) << "a deleted handle is not read";
    EXPECT_EQ(GdiLiveObjects(), before);
}

TEST(Gdi, BitmapHandleFailures) {
    const size_t before = GdiLiveObjects();
    struct Case {
        int32_t width, height;
        uint32_t planes, bits;
    };
    // The refused cases are zero and negative sides, a depth other than 32 bits, more than one
    // plane, and sizes too large. 65536 x 65536 is 2^32 pixels, which would wrap to 0 in 32-bit
    // arithmetic and look like a small bitmap.
    for (const Case c :
         {Case{0, 1, 1, 32}, Case{1, 0, 1, 32}, Case{-3, 2, 1, 32}, Case{2, 2, 1, 24},
          Case{2, 2, 2, 32}, Case{65536, 65536, 1, 32}, Case{INT32_MAX, 1, 1, 32}})
        EXPECT_EQ(CreateBitmap(c.width, c.height, c.planes, c.bits, nullptr), nullptr)
            << c.width << " x " << c.height << ", " << c.planes << " planes of " << c.bits;

    HBITMAP black = CreateBitmap(2, 1, 1, 32, nullptr);
    GdiBitmapPixels pixels{};
    ASSERT_NE(GdiGetBitmapPixels(black, &pixels), 0);
    // Without source bits the pixels start as zeros: 2 pixels of 4 bytes make 8.
    EXPECT_EQ(std::vector<uint8_t>(pixels.bgrx, pixels.bgrx + 8), std::vector<uint8_t>(8, 0));
    EXPECT_NE(DeleteObject(black), 0);

    // A valid address that is no handle must be turned down with 0, like null.
    int not_a_handle = 0;
    EXPECT_EQ(DeleteObject(&not_a_handle), 0);
    EXPECT_EQ(DeleteObject(nullptr), 0);
    EXPECT_EQ(GdiLiveObjects(), before);
}
