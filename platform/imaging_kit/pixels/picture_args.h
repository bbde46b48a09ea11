// Checks shared by the pixel operations on packed RGB pictures.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kit::pixels {

constexpr uint32_t kRgbPixelSize = 3;

// Bytes from the first pixel to the end of the last row: (height - 1) x stride + width x 3.
uint64_t PictureSpan(uint32_t width, uint32_t height, uint32_t stride);

// IS3_ERR_OK for a usable packed RGB picture; IS3_ERR_BAD_ARGUMENT for a null buffer, a zero
// side, a pixel size other than 3 or a stride shorter than a row; IS3_ERR_TOO_LARGE when the
// picture spans more than the 32-bit byte count.
uint32_t CheckPicture(const void* pixels, uint32_t width, uint32_t height, uint32_t stride,
                      uint32_t pixel_size);

// CheckPicture for a picture whose rows follow each other with no padding (stride width x 3);
// IS3_ERR_TOO_LARGE when one row alone passes the 32-bit byte count.
uint32_t CheckPackedPicture(const void* pixels, uint32_t width, uint32_t height,
                            uint32_t pixel_size);

// True when the byte ranges [a, a + a_bytes) and [b, b + b_bytes) share a byte.
bool Overlap(const void* a, uint64_t a_bytes, const void* b, uint64_t b_bytes);

} // namespace kit::pixels
