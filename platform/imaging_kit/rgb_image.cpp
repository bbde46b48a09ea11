/*
 * Decides how large a picture the kit accepts and allocates the pixel memory for it. A thread's
 * own nonzero limit overrides the process-wide atomic one, and both the picture check and the
 * file-size cap start from that choice. Allocation runs the check first, which keeps its byte
 * count within 32 bits.
 */
#include "platform/imaging_kit/rgb_image.h"

#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace {
std::atomic<uint64_t> max_pixels{500'000'000};
// A thread's own limit (_IS3SetThreadMaxPixels); 0: the process-wide one.
thread_local uint64_t thread_max_pixels = 0;
} // namespace

namespace kit {

uint64_t MaxPixels() {
    return thread_max_pixels != 0 ? thread_max_pixels : max_pixels.load(std::memory_order_relaxed);
}

uint32_t CheckPictureSize(uint64_t width, uint64_t height) {
    if (width == 0 || height == 0)
        return IS3_ERR_BAD_DATA;
    // Bounding each side first keeps the 64-bit product below from wrapping.
    if (width > UINT32_MAX || height > UINT32_MAX)
        return IS3_ERR_TOO_LARGE;
    const uint64_t pixels = width * height;
    if (pixels > MaxPixels() || pixels > UINT32_MAX / 3)
        return IS3_ERR_TOO_LARGE;
    return IS3_ERR_OK;
}

uint64_t MaxFileBytes() {
    const uint64_t pixels = std::min<uint64_t>(MaxPixels(), UINT32_MAX / 3);
    return pixels * 16 + (uint64_t{64} << 20);
}

size_t Checked32(uint64_t count, uint64_t size) {
    // Dividing instead of multiplying means the test itself cannot overflow.
    if (size != 0 && count > UINT32_MAX / size)
        return 0;
    return static_cast<size_t>(count * size);
}

uint32_t RgbImage::Allocate(uint32_t width, uint32_t height) {
    if (const uint32_t error = CheckPictureSize(width, height); error != IS3_ERR_OK)
        return error;
    // Reached only once the size has passed, so a refused size leaves the previous picture in
    // place.
    GlobalFree(block_);
    block_ = GlobalAlloc(GMEM_FIXED, size_t{width} * height * 3);
    if (block_ == nullptr)
        return IS3_ERR_OUT_OF_MEMORY;
    width_ = width;
    height_ = height;
    return IS3_ERR_OK;
}

} // namespace kit

extern "C" void _IS3SetMaxPixels(uint64_t pixels) {
    if (!kit::BeginCall())
        return;
    max_pixels.store(pixels, std::memory_order_relaxed);
}

extern "C" uint64_t _IS3GetMaxPixels(void) {
    return max_pixels.load(std::memory_order_relaxed);
}

extern "C" uint64_t _IS3SetThreadMaxPixels(uint64_t pixels) {
    // Hands back the previous limit, so a caller can restore it afterwards.
    return std::exchange(thread_max_pixels, pixels);
}
