// _IS3GetExtHook: the functions through which the RAW decoder reads a kit source.
#include "platform/imaging_kit/io/source.h"
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"

#include <new>

namespace {

// The count that comes back never exceeds the uint32_t request, so narrowing it loses nothing. A
// null source or buffer reads as 0 bytes, which a caller cannot tell from the end of the data.
uint32_t HookRead(HISSRC source, void* buffer, uint32_t bytes) {
    if (source == nullptr || buffer == nullptr)
        return 0;
    return static_cast<uint32_t>(source->Read(buffer, bytes));
}

// Origins 0, 1 and 2 count from the start, the current position and the end. With a size of 100,
// origin 2 and offset -10 give target 90, while offset 1 gives 101, which Seek refuses.
int HookSeek(HISSRC source, int64_t offset, int origin) {
    if (source == nullptr)
        return 0;
    int64_t base;
    switch (origin) {
    case 0:
        base = 0;
        break;
    case 1:
        base = source->Tell();
        break;
    case 2:
        base = source->Size();
        break;
    default:
        return 0;
    }
    // A target outside [0, size] (or an overflowing sum) leaves the position unchanged.
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target))
        return 0;
    return source->Seek(target) ? 1 : 0;
}

int64_t HookTell(HISSRC source) {
    return source != nullptr ? source->Tell() : -1;
}

int64_t HookSize(HISSRC source) {
    return source != nullptr ? source->Size() : -1;
}

} // namespace

extern "C" HGLOBAL _IS3GetExtHook(uint32_t which) {
    if (!kit::BeginCall())
        return nullptr;
    if (which != 0) {
        kit::Fail(IS3_ERR_BAD_ARGUMENT);
        return nullptr;
    }
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, sizeof(IS3SourceHooks));
    if (block == nullptr) {
        kit::Fail(IS3_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    // The initialiser is positional, so the functions must stay in the order of the struct's
    // fields. Nothing here keeps the block: it belongs to the caller.
    new (block) IS3SourceHooks{HookRead, HookSeek, HookTell, HookSize};
    return block;
}
