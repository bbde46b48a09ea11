#include "platform/win32/global_memory.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<size_t> live_blocks{0};
}

HGLOBAL GlobalAlloc(uint32_t /*flags*/, size_t bytes) {
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block != nullptr)
        live_blocks.fetch_add(1, std::memory_order_relaxed);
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
