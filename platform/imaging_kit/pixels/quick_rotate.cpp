// _IS3QuickRotateImageInPlace: quarter and half turns of an unpadded packed RGB picture.
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/pixels/picture_args.h"
#include "platform/imaging_kit/pixels/scratch.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using namespace kit::pixels;

namespace {

enum Turn : uint32_t { kRight = 0, kHalf = 1, kLeft = 2 };

// Tiles of kTileRows source rows by kTileColumns columns: the source rows of a tile and the
// destination rows it writes stay in the first-level cache while the tile is turned, and
// each destination row receives a run of kTileRows pixels, whole cache lines.
constexpr uint32_t kTileRows = 64;
constexpr uint32_t kTileColumns = 64;
// Bytes readable past the last source pixel: a block reads four pixels as 16 bytes.
constexpr size_t kSourceSlack = 4;

void MovePixel(uint8_t* to, const uint8_t* from) {
    std::memcpy(to, from, kRgbPixelSize);
}

void Store32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, sizeof v);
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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORVO_TURN_BLOCKS 1
// Turns a block of 4 x 4 pixels: rows[j] holds four pixels (each read as 16 bytes, which the
// source allows), of which pixel i lands as pixel j of out[i]. Each four pixels are spread to
// one 32-bit lane each, the 4 x 4 lanes transposed, and packed back to 12 bytes.
__attribute__((target("ssse3"))) void TurnBlock(const uint8_t* const rows[4],
                                                uint8_t* const out[4]) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    __m128i a[4];
    for (int j = 0; j < 4; ++j)
        a[j] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j])), spread);
    const __m128i t0 = _mm_unpacklo_epi32(a[0], a[1]), t1 = _mm_unpackhi_epi32(a[0], a[1]);
    const __m128i t2 = _mm_unpacklo_epi32(a[2], a[3]), t3 = _mm_unpackhi_epi32(a[2], a[3]);
    const __m128i c[4] = {_mm_unpacklo_epi64(t0, t2), _mm_unpackhi_epi64(t0, t2),
                          _mm_unpacklo_epi64(t1, t3), _mm_unpackhi_epi64(t1, t3)};
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_shuffle_epi8(c[i], pack);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out[i]), v);
        Store32(out[i] + 8, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 8))));
    }
}

// Turns the blocks of 4 x 4 pixels of columns x0 .. x1 - 1 and rows y0 .. y1 - 1 (multiples of
// four apart), four rows at a time: the source is read along its rows and each destination
// row is written in order.
__attribute__((target("ssse3"))) void TurnBlocks(const uint8_t* src, uint32_t width,
                                                 uint32_t height, uint8_t* dst, bool right,
                                                 uint32_t x0, uint32_t x1, uint32_t y0,
                                                 uint32_t y1) {
    const size_t src_row = size_t{width} * kRgbPixelSize;
    const size_t dst_row = size_t{height} * kRgbPixelSize;
    for (uint32_t y = y0; y < y1; y += 4) {
        // Each destination row receives the four source rows in the order it stores them:
        // bottom to top for a right turn.
        const uint8_t* rows[4];
        for (uint32_t j = 0; j < 4; ++j)
            rows[j] =
                src + size_t{right ? y + 3 - j : y + j} * src_row + size_t{x0} * kRgbPixelSize;
        const size_t column = size_t{right ? height - 4 - y : y} * kRgbPixelSize;
        for (uint32_t x = x0; x < x1; x += 4) {
            uint8_t* out[4];
            for (uint32_t i = 0; i < 4; ++i)
                out[i] = dst + size_t{right ? x + i : width - 1 - x - i} * dst_row + column;
            TurnBlock(rows, out);
            for (uint32_t j = 0; j < 4; ++j)
                rows[j] += 4 * kRgbPixelSize;
        }
    }
}
#else
#define ORVO_TURN_BLOCKS 0
#endif

// Writes `src` (width x height, followed by kSourceSlack spare bytes) into `dst` (height x
// width) turned a quarter turn, tile by tile. Right: source (x, y) lands in row x, column
// height-1-y. Left: source (x, y) lands in row width-1-x, column y.
void TurnQuarter(const uint8_t* src, uint32_t width, uint32_t height, uint8_t* dst, bool right) {
    const size_t src_row = size_t{width} * kRgbPixelSize;
    const size_t dst_row = size_t{height} * kRgbPixelSize;
    const auto source = [&](uint32_t x, uint32_t y) {
        return src + size_t{y} * src_row + size_t{x} * kRgbPixelSize;
    };
    const auto target = [&](uint32_t x, uint32_t y) {
        return right ? dst + size_t{x} * dst_row + size_t{height - 1 - y} * kRgbPixelSize
                     : dst + size_t{width - 1 - x} * dst_row + size_t{y} * kRgbPixelSize;
    };
#if ORVO_TURN_BLOCKS
    const bool blocks = __builtin_cpu_supports("ssse3");
#else
    const bool blocks = false;
#endif
    for (uint32_t y0 = 0; y0 < height; y0 += kTileRows) {
        const uint32_t y1 = std::min(height, y0 + kTileRows);
        for (uint32_t x0 = 0; x0 < width; x0 += kTileColumns) {
            const uint32_t x1 = std::min(width, x0 + kTileColumns);
            PrefetchTile(source(x1, y0), src_row, y1 - y0,
                         size_t{std::min(width, x1 + kTileColumns) - x1} * kRgbPixelSize);
            // Whole blocks of 4 x 4, then the tile's last rows and columns pixel by pixel.
            uint32_t bx1 = x0, by1 = y0;
#if ORVO_TURN_BLOCKS
            if (blocks) {
                bx1 = x0 + (x1 - x0) / 4 * 4;
                by1 = y0 + (y1 - y0) / 4 * 4;
                TurnBlocks(src, width, height, dst, right, x0, bx1, y0, by1);
            }
#endif
            for (uint32_t y = y0; y < y1; ++y)
                for (uint32_t x = (y < by1 ? bx1 : x0); x < x1; ++x)
                    MovePixel(target(x, y), source(x, y));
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
        copy = MakeScratch<uint8_t>(bytes + kSourceSlack);
    } catch (const std::bad_alloc&) {
        return kit::Fail(IS3_ERR_OUT_OF_MEMORY);
    }
    std::memcpy(copy.get(), pixels, bytes);
    TurnQuarter(copy.get(), width, height, pixels, turn == kRight);
    return 1;
}
