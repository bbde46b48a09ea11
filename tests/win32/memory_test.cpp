/*
 * Checks that each allocation, even of zero bytes, raises the count of live global blocks by one,
 * that freeing takes it back, and that a refused request leaves it unchanged.
 */
#include "platform/win32/global_memory.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(GlobalMemory, CountsLiveBlocks) {
    const size_t before = GlobalLiveBlocks();
    HGLOBAL a = GlobalAlloc(GMEM_FIXED, 100);
    HGLOBAL b = GlobalAlloc(GMEM_FIXED, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // With GMEM_FIXED the handle is itself the pointer, so no lock is needed.
    std::memset(a, 0xAB, 100);
    EXPECT_EQ(GlobalLiveBlocks(), before + 2);
    EXPECT_EQ(GlobalFree(a), nullptr);
    EXPECT_EQ(GlobalFree(b), nullptr);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
    EXPECT_EQ(GlobalLiveBlocks(), before);
}

TEST(GlobalMemory, ImpossibleSizeGivesNull) {
    const size_t before = GlobalLiveBlocks();
    EXPECT_EQ(GlobalAlloc(GMEM_FIXED, SIZE_MAX / 2), nullptr);
    EXPECT_EQ(GlobalLiveBlocks(), before);
}
