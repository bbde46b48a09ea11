// Packed RGB buffers in fixed global memory: the byte count of a picture, checked against the
// 32-bit limit, and the one owner that releases a block with GlobalFree on every way out.
#pragma once

#include "platform/win32/global_memory.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

namespace orvo {

// width x height x 3, or nothing when the count does not fit in 32 bits: a picture that large
// is refused, never allocated short.
inline std::optional<uint32_t> PackedRgbBytes(uint32_t width, uint32_t height) {
    const uint64_t bytes = uint64_t{width} * height * 3;
    if (bytes > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return static_cast<uint32_t>(bytes);
}

struct GlobalFreeDeleter {
    void operator()(void* block) const { GlobalFree(block); }
};
using GlobalBlock = std::unique_ptr<void, GlobalFreeDeleter>;

// A new buffer for width x height pixels; empty when the count is beyond 32 bits or the memory
// cannot be had.
inline GlobalBlock AllocPackedRgb(uint32_t width, uint32_t height) {
    const auto bytes = PackedRgbBytes(width, height);
    return GlobalBlock(bytes ? GlobalAlloc(GMEM_FIXED, *bytes) : nullptr);
}

// Releases a buffer member and clears it.
inline void ReleaseBlock(void*& block) {
    GlobalFree(block);
    block = nullptr;
}

// Takes a buffer that the kit or the RAW decoder returned for width x height pixels. A picture
// beyond the 32-bit byte count is released and refused (null, sizes 0).
inline void* AcceptPicture(void* rgb, uint32_t& width, uint32_t& height) {
    if (rgb != nullptr && !PackedRgbBytes(width, height)) {
        GlobalFree(rgb);
        width = height = 0;
        return nullptr;
    }
    return rgb;
}

} // namespace orvo
