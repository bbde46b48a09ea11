// _IS3MirrorImageInPlace: a left-right mirror of an unpadded packed RGB picture, row by row.
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/pixels/picture_args.h"

#include <cstring>

using namespace kit::pixels;

extern "C" int _IS3MirrorImageInPlace(void* buffer, uint32_t width, uint32_t height,
                                      uint32_t pixel_size) {
    if (!kit::BeginCall())
        return 0;
    if (uint32_t e = CheckPackedPicture(buffer, width, height, pixel_size))
        return kit::Fail(e);
    const size_t row_bytes = size_t{width} * kRgbPixelSize;
    auto* row = static_cast<uint8_t*>(buffer);
    for (uint32_t y = 0; y < height; ++y, row += row_bytes) {
        uint8_t* lo = row;
        uint8_t* hi = row + row_bytes - kRgbPixelSize;
        // The two ends step towards each other until they meet or cross, so an odd width leaves
        // its middle pixel alone: width 5 swaps 0 with 4 and 1 with 3.
        for (; lo < hi; lo += kRgbPixelSize, hi -= kRgbPixelSize) {
            // Holds the left pixel, which the first copy overwrites. As lo and hi are whole pixels
            // apart here, the ranges given to memcpy do not overlap.
            uint8_t t[kRgbPixelSize];
            std::memcpy(t, lo, kRgbPixelSize);
            std::memcpy(lo, hi, kRgbPixelSize);
            std::memcpy(hi, t, kRgbPixelSize);
        }
    }
    return 1;
}
