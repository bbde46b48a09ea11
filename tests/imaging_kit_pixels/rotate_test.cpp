/*
 * Checks the kit's in-place rotation by quarter and half turns. ReferenceTurn builds the expected
 * picture in a separate buffer, while Turn lets the kit rearrange the pixels and then brings the
 * picture's size and stride into line, so that turns can be chained. Results are compared as whole
 * byte buffers.
 */
#include "kit_test.h"

#include <utility>

namespace pixels_test {
namespace {

using RotateTest = KitTest;

// Source pixel (x, y) of a w x h picture, and where each turn puts it.
Picture ReferenceTurn(const Picture& src, uint32_t turn) {
    const uint32_t w = src.width, h = src.height;
    Picture out(turn == 1 ? w : h, turn == 1 ? h : w);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Turn 0 is a quarter clockwise, 2 a quarter anticlockwise and 1 a half turn. In a 3 x
            // 2 picture, pixel (0, 0) goes to (1, 0), (0, 2) and (2, 1) respectively.
            const auto [ox, oy] = turn == 0   ? std::pair{h - 1 - y, x}
                                  : turn == 2 ? std::pair{y, w - 1 - x}
                                              : std::pair{w - 1 - x, h - 1 - y};
            for (uint32_t c = 0; c < 3; ++c)
                out.at(ox, oy, c) = src.at(x, y, c);
        }
    return out;
}

void Turn(Picture& p, uint32_t turn) {
    ASSERT_NE(_IS3QuickRotateImageInPlace(p.data(), p.width, p.height, turn, 3), 0);
    if (turn != 1)
        std::swap(p.width, p.height);
    // The call takes no stride, so rows are packed before and after: a 37 x 23 picture goes from
    // 111 bytes a row to 69.
    p.stride = p.width * 3;
}

TEST_F(RotateTest, TurnsExactlyLikeTheReference) {
    const std::pair<uint32_t, uint32_t> sizes[] = {{37, 23},   {23, 37},  {71, 45}, {1, 5},
                                                   {5, 1},     {1, 1},    {64, 33}, {100, 3},
                                                   {301, 141}, {141, 301}};
    for (auto [w, h] : sizes)
        for (uint32_t turn : {0u, 1u, 2u}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " turn " << turn);
            const Picture src = MakePhotoLike(w, h, 0, w + h);
            Picture p = src;
            Turn(p, turn);
            EXPECT_EQ(p.bytes, ReferenceTurn(src, turn).bytes);
        }
}

TEST_F(RotateTest, TurnsUndoEachOther) {
    const Picture src = MakePhotoLike(67, 41);
    Picture p = src;
    // Four quarter turns also swap width and height back. This would hold for either direction;
    // the comparison with ReferenceTurn fixes which one it is.
    for (int i = 0; i < 4; ++i)
        Turn(p, 0);
    EXPECT_EQ(p.bytes, src.bytes);
    Turn(p, 0);
    Turn(p, 2);
    EXPECT_EQ(p.bytes, src.bytes);
    Turn(p, 1);
    Turn(p, 1);
    EXPECT_EQ(p.bytes, src.bytes);
}

TEST_F(RotateTest, RefusesBadArgumentsAndLeavesTheBuffer) {
    const Picture src = MakePhotoLike(7, 5);
    Picture p = src;
    struct Case {
        void* buffer;
        uint32_t w, h, turn, pixel_size, error;
    };
    // Turn 3 is the first code past the valid ones. In the last two cases 0x60000000 pixels make a
    // single row of more than 2^32 bytes, while 70000 x 70000 has short rows but a total beyond
    // that. Both sizes far exceed the real buffer, so they must be refused before any pixel is
    // touched.
    const Case cases[] = {
        {nullptr, 7, 5, 0, 3, IS3_ERR_BAD_ARGUMENT},
        {p.data(), 0, 5, 0, 3, IS3_ERR_BAD_ARGUMENT},
        {p.data(), 7, 0, 0, 3, IS3_ERR_BAD_ARGUMENT},
        {p.data(), 7, 5, 3, 3, IS3_ERR_BAD_ARGUMENT},
        {p.data(), 7, 5, 0, 4, IS3_ERR_BAD_ARGUMENT},
        {p.data(), 7, 5, 0, 1, IS3_ERR_BAD_ARGUMENT},
        {p.data(), 0x60000000, 5, 0, 3, IS3_ERR_TOO_LARGE},
        {p.data(), 70000, 70000, 0, 3, IS3_ERR_TOO_LARGE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_IS3QuickRotateImageInPlace(c.buffer, c.w, c.h, c.turn, c.pixel_size), 0);
        EXPECT_EQ(_IS3GetLastError(), c.error);
    }
    EXPECT_EQ(p.bytes, src.bytes);
}

} // namespace
} // namespace pixels_test
