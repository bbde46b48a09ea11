// Uninitialised scratch memory of the pixel operations.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace kit::pixels {

// Allocates `bytes` bytes, throwing std::bad_alloc. Blocks of several megabytes are aligned to
// and marked for huge pages where the system has them: first touching tens of megabytes in
// small pages costs more in page faults than a whole turn of the picture.
void* AllocateScratch(size_t bytes);

struct FreeScratch {
    void operator()(void* p) const { std::free(p); }
};

template <class T>
using Scratch = std::unique_ptr<T[], FreeScratch>;

template <class T>
Scratch<T> MakeScratch(size_t count) {
    if (count > SIZE_MAX / sizeof(T))
        throw std::bad_alloc();
    return Scratch<T>(static_cast<T*>(AllocateScratch(count * sizeof(T))));
}

} // namespace kit::pixels
