// _IS3QuickRotateImageInPlace: quarter and half turns of an unpadded packed RGB picture.
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/pixels/picture_args.h"
#include "platform/imaging_kit/pixels/scratch.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using namespace kit::pixels;

namespace {

enum Turn : uint32_t { kRight = 0, kHalf = 1, kLeft = 2 };

void MovePixel(uint8_t* to, const uint8_t* from) {
    std::memcpy(to, from, kRgbPixelSize);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORVO_TURN_BLOCKS 1
uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void Store32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, sizeof v);
}

// Turns a block of 4 x 4 pixels: rows[j] holds four pixels, of which pixel i lands as pixel j
// of out[i]. Each four pixels are spread to
// one 32-bit lane each, the 4 x 4 lanes transposed, and packed back to 12 bytes.
__attribute__((target("ssse3"))) void TurnBlock(const uint8_t* const rows[4],
                                                uint8_t* const out[4]) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    __m128i a[4];
    for (int j = 0; j < 4; ++j)
        a[j] = _mm_shuffle_epi8(
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[j])),
                               _mm_cvtsi32_si128(static_cast<int>(Load32(rows[j] + 8)))),
            spread);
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

// How far ahead of the turn the source rows are asked for.
constexpr uint32_t kPrefetchRows = 32;

// Turns the blocks of 4 x 4 pixels of columns x0 .. x0 + columns - 1 and rows 0 .. rows - 1
// (multiples of four), four rows at a time: starts[y] is pixel x0 of row y. The source is read
// along its rows and each destination row is written in order.

__attribute__((target("ssse3"))) void TurnBlocks(const uint8_t* const* starts, uint32_t width,
                                                 uint32_t height, uint8_t* dst, bool right,
                                                 uint32_t x0, uint32_t columns, uint32_t rows) {
    const size_t dst_row = size_t{height} * kRgbPixelSize;
    const std::ptrdiff_t row_step = right ? std::ptrdiff_t(dst_row) : -std::ptrdiff_t(dst_row);
    for (uint32_t y = 0; y < rows; y += 4) {
        // Each destination row receives the four source rows in the order it stores them:
        // bottom to top for a right turn.
        const uint8_t* in[4];
        for (uint32_t j = 0; j < 4; ++j)
            in[j] = starts[right ? y + 3 - j : y + j];
        // The rows lie far apart, more streams than the processor's prefetcher follows: the
        // band's part of the rows kPrefetchRows further down is asked for now.
        if (y + kPrefetchRows + 4 <= rows)
            for (uint32_t j = 0; j < 4; ++j)
                for (size_t b = 0; b < size_t{columns} * kRgbPixelSize; b += 64)
                    __builtin_prefetch(starts[y + kPrefetchRows + j] + b);
        const size_t column = size_t{right ? height - 4 - y : y} * kRgbPixelSize;
        uint8_t* out[4];
        for (uint32_t i = 0; i < 4; ++i)
            out[i] = dst + size_t{right ? x0 + i : width - 1 - x0 - i} * dst_row + column;
        for (uint32_t x = 0; x < columns; x += 4) {
            TurnBlock(in, out);
            for (uint32_t j = 0; j < 4; ++j) {
                in[j] += 4 * kRgbPixelSize;
                out[j] += 4 * row_step;
            }
        }
    }
}
#else
#define ORVO_TURN_BLOCKS 0
#endif

// A quarter turn in place, band by band: band k writes destination rows k x kBandColumns
// onwards, which are source columns turned, and so overwrites a run of source rows whose
// columns are not all turned yet. Before a band writes, the part of each row it is the first to
// overwrite that is still to be turned is moved to the scratch memory, and read from there
// from then on. Those parts shrink as the turn goes on: they add up to about half the picture.
class QuarterTurn {
public:
    QuarterTurn(uint8_t* pixels, uint32_t width, uint32_t height, bool right)
        : pixels_(pixels), width_(width), height_(height), right_(right),
          row_(size_t{width} * kRgbPixelSize), saved_at_(height), saved_from_(height),
          starts_(height) {
        size_t bytes = 0;
        for (uint32_t d0 = 0, saved = 0; d0 < width; d0 += kBandColumns) {
            const uint32_t now_saved = RowsOverwritten(d0);
            bytes += size_t{now_saved - saved} * (width - d0) * kRgbPixelSize;
            saved = now_saved;
        }
        scratch_ = MakeScratch<uint8_t>(bytes);
    }

    void Run() {
        uint8_t* free = scratch_.get();
        uint32_t saved = 0;
        for (uint32_t d0 = 0; d0 < width_; d0 += kBandColumns) {
            const uint32_t d1 = std::min(width_, d0 + kBandColumns);
            // Columns still to be turned: from this band's on.
            const uint32_t keep0 = right_ ? d0 : 0, keep1 = right_ ? width_ : width_ - d0;
            for (const uint32_t now_saved = RowsOverwritten(d0); saved < now_saved; ++saved) {
                const size_t length = size_t{keep1 - keep0} * kRgbPixelSize;
                std::memcpy(free, pixels_ + saved * row_ + keep0 * kRgbPixelSize, length);
                saved_at_[saved] = free;
                saved_from_[saved] = keep0;
                free += length;
            }
            const uint32_t x0 = right_ ? d0 : width_ - d1, x1 = right_ ? d1 : width_ - d0;
            for (uint32_t y = 0; y < height_; ++y)
                starts_[y] = y < saved ? saved_at_[y] + size_t{x0 - saved_from_[y]} * kRgbPixelSize
                                       : pixels_ + y * row_ + size_t{x0} * kRgbPixelSize;
            TurnBand(x0, x1);
        }
    }

private:
    // Bands of this many source columns are each turned over the whole height.
    static constexpr uint32_t kBandColumns = 64;

    // Source rows that the bands up to the one from destination row d0 write over.
    uint32_t RowsOverwritten(uint32_t d0) const {
        const uint64_t end = uint64_t{std::min(width_, d0 + kBandColumns)} * height_;
        return uint32_t(std::min<uint64_t>(height_, (end + width_ - 1) / width_));
    }

    uint8_t* Target(uint32_t x, uint32_t y) const {
        const size_t dst_row = size_t{height_} * kRgbPixelSize;
        return right_ ? pixels_ + size_t{x} * dst_row + size_t{height_ - 1 - y} * kRgbPixelSize
                      : pixels_ + size_t{width_ - 1 - x} * dst_row + size_t{y} * kRgbPixelSize;
    }

    // Turns source columns x0 .. x1 - 1: whole blocks of 4 x 4, then the rest pixel by pixel.
    void TurnBand(uint32_t x0, uint32_t x1) {
        uint32_t columns = 0, rows = 0;
#if ORVO_TURN_BLOCKS
        static const bool blocks = __builtin_cpu_supports("ssse3");
        if (blocks) {
            columns = (x1 - x0) / 4 * 4;
            rows = height_ / 4 * 4;
            TurnBlocks(starts_.data(), width_, height_, pixels_, right_, x0, columns, rows);
        }
#endif
        for (uint32_t y = 0; y < height_; ++y)
            for (uint32_t x = (y < rows ? x0 + columns : x0); x < x1; ++x)
                MovePixel(Target(x, y), starts_[y] + size_t{x - x0} * kRgbPixelSize);
    }

    uint8_t* pixels_;
    uint32_t width_, height_;
    bool right_;
    size_t row_;
    Scratch<uint8_t> scratch_;
    std::vector<const uint8_t*> saved_at_; // where row y's moved part is
    std::vector<uint32_t> saved_from_;     // and its first column
    std::vector<const uint8_t*> starts_;   // the current band's first pixel in each row
};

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
    if (uint32_t e = CheckPackedPicture(buffer, width, height, pixel_size))
        return kit::Fail(e);
    if (turn != kRight && turn != kHalf && turn != kLeft)
        return kit::Fail(IS3_ERR_BAD_ARGUMENT);
    auto* pixels = static_cast<uint8_t*>(buffer);
    if (turn == kHalf) {
        TurnHalf(pixels, size_t{width} * height);
        return 1;
    }
    // The scratch memory is had before the buffer is touched, which stays untouched without it.
    try {
        QuarterTurn quarter(pixels, width, height, turn == kRight);
        quarter.Run();
    } catch (const std::bad_alloc&) {
        return kit::Fail(IS3_ERR_OUT_OF_MEMORY);
    }
    return 1;
}
