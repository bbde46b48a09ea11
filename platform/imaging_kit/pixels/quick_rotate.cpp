// _IS3QuickRotateImageInPlace: quarter and half turns of an unpadded packed RGB picture.
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/pixels/picture_args.h"
#include "platform/imaging_kit/pixels/scratch.h"

#include <algorithm>
#include <bit>
#include <cstddef>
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

uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void Store32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, sizeof v);
}

// Writes `count` pixels to `out`, pixel j taken from in + j x step. Four pixels are read as
// four 32-bit words (each with one byte of the next pixel, which `in` must allow) and written
// as three.
void GatherRun(const uint8_t* in, std::ptrdiff_t step, uint32_t count, uint8_t* out) {
    uint32_t j = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; j + 4 <= count; j += 4, in += 4 * step, out += 4 * kRgbPixelSize) {
            const uint32_t p0 = Load32(in), p1 = Load32(in + step);
            const uint32_t p2 = Load32(in + 2 * step), p3 = Load32(in + 3 * step);
            Store32(out, (p0 & 0xFFFFFFu) | p1 << 24);
            Store32(out + 4, (p1 >> 8 & 0xFFFFu) | p2 << 16);
            Store32(out + 8, (p2 >> 16 & 0xFFu) | p3 << 8);
        }
    }
    for (; j < count; ++j, in += step, out += kRgbPixelSize)
        MovePixel(out, in);
}

// Asks for the source rows of the next tile while this one is turned: the tile reads many
// rows at once, more than the processor's own prefetcher follows.
void PrefetchTile(const uint8_t* first, size_t row_bytes, uint32_t rows, size_t bytes) {
#if defined(__GNUC__) || defined(__clang__)
    for (uint32_t r = 0; r < rows; ++r)
        for (size_t b = 0; b < bytes; b += 64)
            __builtin_prefetch(first + r * row_bytes + b);
#else
    (void)first, (void)row_bytes, (void)rows, (void)bytes;
#endif
}

// Writes `src` (width x height, followed by one spare byte) into `dst` (height x width) turned
// a quarter turn, tile by tile; each destination row of a tile is one run of pixels.
void TurnQuarter(const uint8_t* src, uint32_t width, uint32_t height, uint8_t* dst, bool right) {
    const size_t src_row = size_t{width} * kRgbPixelSize;
    const size_t dst_row = size_t{height} * kRgbPixelSize;
    for (uint32_t y0 = 0; y0 < height; y0 += kTileRows) {
        const uint32_t y1 = std::min(height, y0 + kTileRows);
        for (uint32_t x0 = 0; x0 < width; x0 += kTileColumns) {
            const uint32_t x1 = std::min(width, x0 + kTileColumns);
            PrefetchTile(src + size_t{x1} * kRgbPixelSize, src_row, y1 - y0,
                         size_t{std::min(width, x1 + kTileColumns) - x1} * kRgbPixelSize);
            for (uint32_t x = x0; x < x1; ++x) {
                // Right: source (x, y) lands in row x, column height-1-y, so the run of
                // columns height-y1 .. height-1-y0 comes from rows y1-1 down to y0.
                // Left: source (x, y) lands in row width-1-x, column y.
                const uint8_t* column = src + size_t{x} * kRgbPixelSize;
                if (right)
                    GatherRun(column + (y1 - 1) * src_row, -std::ptrdiff_t(src_row), y1 - y0,
                              dst + size_t{x} * dst_row + size_t{height - y1} * kRgbPixelSize);
                else
                    GatherRun(column + y0 * src_row, std::ptrdiff_t(src_row), y1 - y0,
                              dst + size_t{width - 1 - x} * dst_row + size_t{y0} * kRgbPixelSize);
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
        copy = MakeScratch<uint8_t>(bytes + 1);
    } catch (const std::bad_alloc&) {
        return kit::Fail(IS3_ERR_OUT_OF_MEMORY);
    }
    std::memcpy(copy.get(), pixels, bytes);
    TurnQuarter(copy.get(), width, height, pixels, turn == kRight);
    return 1;
}
