/*
 * Validates picture arguments by computing sizes in 64 bits before comparing them with 32-bit
 * limits; the packed check derives a stride and defers to the general one.
 */
#include "platform/imaging_kit/pixels/picture_args.h"

#include "platform/imaging_kit/isource.h"

#include <cstdint>

namespace kit::pixels {

uint64_t PictureSpan(uint32_t width, uint32_t height, uint32_t stride) {
    // Height must be at least 1, since height - 1 wraps at zero; CheckPicture rejects zero before
    // calling.
    return uint64_t{height - 1} * stride + uint64_t{width} * kRgbPixelSize;
}

uint32_t CheckPicture(const void* pixels, uint32_t width, uint32_t height, uint32_t stride,
                      uint32_t pixel_size) {
    if (pixels == nullptr || width == 0 || height == 0 || pixel_size != kRgbPixelSize)
        return IS3_ERR_BAD_ARGUMENT;
    if (uint64_t{width} * kRgbPixelSize > stride)
        return IS3_ERR_BAD_ARGUMENT;
    if (PictureSpan(width, height, stride) > UINT32_MAX)
        return IS3_ERR_TOO_LARGE;
    return IS3_ERR_OK;
}

uint32_t CheckPackedPicture(const void* pixels, uint32_t width, uint32_t height,
                            uint32_t pixel_size) {
    // Must precede the 32-bit product below: width 1431655766 would wrap to a stride of 2.
    if (uint64_t{width} * kRgbPixelSize > UINT32_MAX)
        return IS3_ERR_TOO_LARGE;
    return CheckPicture(pixels, width, height, width * kRgbPixelSize, pixel_size);
}

bool Overlap(const void* a, uint64_t a_bytes, const void* b, uint64_t b_bytes) {
    auto pa = reinterpret_cast<uintptr_t>(a);
    auto pb = reinterpret_cast<uintptr_t>(b);
    // Adjacent ranges don't overlap: 10 bytes at 100 and a range at 110 give 110 < 110, false.
    return pa < pb + b_bytes && pb < pa + a_bytes;
}

} // namespace kit::pixels
