/*
 * Takes small scratch blocks from malloc and blocks of 8 MiB or more from aligned_alloc, both of
 * them released with std::free.
 */
#include "platform/imaging_kit/pixels/scratch.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kit::pixels {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
} // namespace

void* AllocateScratch(size_t bytes) {
    void* p = nullptr;
    if (bytes >= 4 * kHugePage) {
        // aligned_alloc wants a multiple of the alignment: 9 MiB becomes 10.
        const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        p = std::aligned_alloc(kHugePage, rounded);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (p != nullptr)
            madvise(p, rounded, MADV_HUGEPAGE); // a hint: without huge pages the block still works
#endif
    } else {
        // malloc(0) may return null, which would pass for exhausted memory.
        p = std::malloc(bytes == 0 ? 1 : bytes);
    }
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

} // namespace kit::pixels
