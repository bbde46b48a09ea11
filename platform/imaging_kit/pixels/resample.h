// Separable Lanczos-3 resampling of packed RGB, columns first, then rows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kit::pixels {

// Resamples a packed RGB picture of samples T (uint8_t, or float for a box-reduced picture) to
// a packed RGB byte picture. Strides count elements of each buffer. `scale_x` and `scale_y` are
// the source distances covered by one output pixel. Throws std::bad_alloc.
template <class T>
void Resample(const T* src, uint32_t src_width, uint32_t src_height, size_t src_stride,
              uint8_t* dst, uint32_t dst_width, uint32_t dst_height, size_t dst_stride,
              double scale_x, double scale_y);

} // namespace kit::pixels
