// The packed RGB picture a reader produces, and the limits every reader checks before it
// allocates pixel memory.
#pragma once

#include "platform/win32/global_memory.h"

#include <cstddef>
#include <cstdint>

namespace kit {

// The pixel limit of the calling thread's kit calls: its own (_IS3SetThreadMaxPixels), else the
// process-wide one (_IS3SetMaxPixels).
uint64_t MaxPixels();

// IS3_ERR_OK when width x height is a picture the kit may allocate: both nonzero, within the
// pixel limit, and with a byte count (3 per pixel) within 32 bits; otherwise the error code.
uint32_t CheckPictureSize(uint64_t width, uint64_t height);

// The largest file that can hold a picture the kit accepts: the pixel limit at 16 bytes a pixel
// (16-bit samples of eight channels, stored uncompressed), with 64 MiB for what a file holds
// beside its pixels. A larger file is refused before it is read.
uint64_t MaxFileBytes();

// Bytes of `count` items of `size` bytes, or 0 when the product leaves 32 bits; for scratch
// buffers sized from a header.
size_t Checked32(uint64_t count, uint64_t size);

// A packed RGB buffer in a fixed global memory block, released unless handed on.
class RgbImage {
public:
    RgbImage() = default;
    RgbImage(const RgbImage&) = delete;
    RgbImage& operator=(const RgbImage&) = delete;
    ~RgbImage() { GlobalFree(block_); }

    // Checks the size (CheckPictureSize) and allocates; returns IS3_ERR_OK or the error code.
    uint32_t Allocate(uint32_t width, uint32_t height);

    uint8_t* pixels() const { return static_cast<uint8_t*>(block_); }
    uint8_t* row(uint32_t y) const { return pixels() + size_t{y} * width_ * 3; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    size_t row_bytes() const { return size_t{width_} * 3; }

    // Gives the block to the caller.
    HGLOBAL Release() {
        HGLOBAL block = block_;
        block_ = nullptr;
        return block;
    }

private:
    HGLOBAL block_ = nullptr;
    uint32_t width_ = 0, height_ = 0;
};

} // namespace kit
