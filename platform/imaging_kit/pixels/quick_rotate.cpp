// _IS3QuickRotateImageInPlace: quarter and half turns of an unpadded packed RGB picture.
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/pixels/picture_args.h"
#include "platform/imaging_kit/pixels/scratch.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace kit::pixels;

namespace {

enum Turn : uint32_t { kRight = 0, kHalf = 1, kLeft = 2 };

// Tiles of kTileRows source rows by kTileColumns columns: the source rows of a tile and the
// destination rows it writes stay in the first-level cache while the tile is turned, and
// each destination row receives a run of kTileRows pixels, whole cache lines.
constexpr uint32_t kTileRows = 64;
constexpr uint32_t kTileColumns = 128;

void MovePixel(uint8_t* to, const uint8_t* from) {
    std::memcpy(to, from, kRgbPixelSize);
}

// Writes `src` (width x height) into `dst` (height x width) turned a quarter turn, tile by tile.
void TurnQuarter(const uint8_t* src, uint32_t width, uint32_t height, uint8_t* dst, bool right) {
    const size_t src_row = size_t{width} * kRgbPixelSize;
    const size_t dst_row = size_t{height} * kRgbPixelSize;
    for (uint32_t y0 = 0; y0 < height; y0 += kTileRows) {
        const uint32_t y1 = std::min(height, y0 + kTileRows);
        for (uint32_t x0 = 0; x0 < width; x0 += kTileColumns) {
            const uint32_t x1 = std::min(width, x0 + kTileColumns);
            for (uint32_t x = x0; x < x1; ++x) {
                // Right: source (x, y) lands in row x, column height-1-y.
                // Left: source (x, y) lands in row width-1-x, column y.
                uint8_t* out = dst + size_t{right ? x : width - 1 - x} * dst_row;
                const uint8_t* in = src + size_t{x} * kRgbPixelSize;
                for (uint32_t y = y0; y < y1; ++y)
                    MovePixel(out + size_t{right ? height - 1 - y : y} * kRgbPixelSize,
                              in + y * src_row);
            }
        }
    }
}

// A half turn reverses the order of the pixels, which swaps them in place.
void TurnHalf(uint8_t* pixels, size_t count) {
    uint8_t* lo = pixels;
    uint8_t* hi = pixels + (count - 1) * kRgbPixelSize;
    for (; lo < hi; lo += kRgbPixelSize, hi -= kRgbPixelSize) {
        uint8_t t[kRgbPixelSize];
        MovePixel(t, lo);
        MovePixel(lo, hi);
        MovePixel(hi, t);
    }
}

} // namespace

extern "C" int _IS3QuickRotateImageInPlace(void* buffer, uint32_t width, uint32_t height,
                                           uint32_t turn, uint32_t pixel_size) {
    if (!kit::BeginCall())
        return 0;
    if (uint64_t{width} * kRgbPixelSize > UINT32_MAX)
        return kit::Fail(IS3_ERR_TOO_LARGE);
    if (uint32_t e = CheckPicture(buffer, width, height, width * kRgbPixelSize, pixel_size))
        return kit::Fail(e);
    if (turn != kRight && turn != kHalf && turn != kLeft)
        return kit::Fail(IS3_ERR_BAD_ARGUMENT);
    auto* pixels = static_cast<uint8_t*>(buffer);
    const size_t bytes = size_t{width} * height * kRgbPixelSize;
    if (turn == kHalf) {
        TurnHalf(pixels, size_t{width} * height);
        return 1;
    }
    // The turned rows cut across the source rows, so the source is first moved aside; the
    // buffer stays untouched when that memory cannot be had.
    Scratch<uint8_t> copy;
    try {
        copy = MakeScratch<uint8_t>(bytes);
    } catch (const std::bad_alloc&) {
        return kit::Fail(IS3_ERR_OUT_OF_MEMORY);
    }
    std::memcpy(copy.get(), pixels, bytes);
    TurnQuarter(copy.get(), width, height, pixels, turn == kRight);
    return 1;
}
