/*
 * Hands out malloc blocks and counts the live ones in a relaxed atomic, which suffices because the
 * count orders no other memory.
 */
#include "platform/win32/global_memory.h"

#include <atomic>
#include <cstdlib>
#include <sys/mman.h>

namespace {
std::atomic<size_t> live_blocks{0};
}

void AdviseHugePages(void* block, size_t bytes) {
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    const auto start = reinterpret_cast<uintptr_t>(block);
    // Rounds the start up and the end down, so the advice stays inside the block: 5 MB starting at
    // address 1 MB gives the range 2 MB to 6 MB.
    const uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (start + bytes) & ~(kHugePage - 1);
    if (bytes >= 2 * kHugePage && end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

HGLOBAL GlobalAlloc(uint32_t /*flags*/, size_t bytes) {
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block != nullptr) {
        live_blocks.fetch_add(1, std::memory_order_relaxed);
        AdviseHugePages(block, bytes);
    }
    return block;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    if (block != nullptr) {
        std::free(block);
        live_blocks.fetch_sub(1, std::memory_order_relaxed);
    }
    return nullptr;
}

size_t GlobalLiveBlocks() {
    return live_blocks.load(std::memory_order_relaxed);
}
