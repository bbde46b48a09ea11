// _IS3GetBrightnessHistogram and _IS3GetImageChannelHistograms: 256-bin counts of packed RGB.
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/pixels/picture_args.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using namespace kit::pixels;

namespace {

constexpr size_t kBins = 256;
// Counts go to several tables in turn, so that runs of equal values do not wait on one
// counter; the tables are added at the end.
constexpr size_t kTables = 8;
using Tables = uint32_t[kTables][kBins];

// Rec. 601 luma 0.299 R + 0.587 G + 0.114 B, rounded to nearest (halves up), in integers:
// (299 R + 587 G + 114 B + 500) / 1000 rounded down, taken as (sum / 8) / 125, whose division is
// exactly a multiply by 2^22 / 125 rounded up and a shift for every quotient up to 31937.
constexpr uint32_t kDivide = 33555;
constexpr unsigned kDivideShift = 22;

inline uint8_t Luma(const uint8_t* p) {
    const uint32_t sum = 299u * p[0] + 587u * p[1] + 114u * p[2] + 500u;
    return static_cast<uint8_t>((sum >> 3) * kDivide >> kDivideShift);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORVO_LUMA_SSE41 1
// Byte shuffles that gather channel c of 16 pixels from each of their three 16-byte thirds.
struct Gather {
    alignas(16) int8_t mask[3][3][16];
    Gather() {
        for (int c = 0; c < 3; ++c)
            for (int third = 0; third < 3; ++third)
                for (int i = 0; i < 16; ++i) {
                    const int k = 3 * i + c;
                    mask[c][third][i] = int8_t(k / 16 == third ? k % 16 : -1);
                }
    }
};

// Counts the luma of a row's pixels 16 at a time, the same integer steps as Luma in 32-bit
// lanes; the counts are taken from the register, not from memory. Returns the pixels counted.
__attribute__((target("sse4.1"))) size_t CountLumaSse41(const uint8_t* p, size_t width,
                                                        Tables& tables) {
    static const Gather gather;
    const auto m = [](const int8_t* mask) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
    };
    const __m128i rg_weights = _mm_set1_epi32(587 << 16 | 299);
    const __m128i b_weights = _mm_set1_epi32(500 << 16 | 114);
    const __m128i ones = _mm_set1_epi16(1), divide = _mm_set1_epi32(kDivide);
    size_t x = 0;
    for (; x + 16 <= width; x += 16, p += 48) {
        const __m128i third[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32))};
        __m128i channel[3];
        for (int c = 0; c < 3; ++c)
            channel[c] =
                _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(third[0], m(gather.mask[c][0])),
                                          _mm_shuffle_epi8(third[1], m(gather.mask[c][1]))),
                             _mm_shuffle_epi8(third[2], m(gather.mask[c][2])));
        __m128i quarter[4];
        // Pixels 0 .. 7, then 8 .. 15, widened to 16 bits.
        const __m128i eights[2][3] = {{channel[0], channel[1], channel[2]},
                                      {_mm_srli_si128(channel[0], 8), _mm_srli_si128(channel[1], 8),
                                       _mm_srli_si128(channel[2], 8)}};
        for (int h = 0; h < 2; ++h) {
            const __m128i r = _mm_cvtepu8_epi16(eights[h][0]);
            const __m128i g = _mm_cvtepu8_epi16(eights[h][1]);
            const __m128i b = _mm_cvtepu8_epi16(eights[h][2]);
            const __m128i rg[2] = {_mm_unpacklo_epi16(r, g), _mm_unpackhi_epi16(r, g)};
            const __m128i b1[2] = {_mm_unpacklo_epi16(b, ones), _mm_unpackhi_epi16(b, ones)};
            for (int q = 0; q < 2; ++q) {
                const __m128i sum = _mm_add_epi32(_mm_madd_epi16(rg[q], rg_weights),
                                                  _mm_madd_epi16(b1[q], b_weights));
                quarter[2 * h + q] =
                    _mm_srli_epi32(_mm_mullo_epi32(_mm_srli_epi32(sum, 3), divide), kDivideShift);
            }
        }
        const __m128i words = _mm_packus_epi32(quarter[0], quarter[1]);
        const __m128i words2 = _mm_packus_epi32(quarter[2], quarter[3]);
        const __m128i luma = _mm_packus_epi16(words, words2);
        const uint64_t halves[2] = {uint64_t(_mm_cvtsi128_si64(luma)),
                                    uint64_t(_mm_extract_epi64(luma, 1))};
        for (uint64_t half : halves)
            for (size_t t = 0; t < kTables; ++t)
                ++tables[t][half >> (8 * t) & 0xFF];
    }
    return x;
}
#else
#define ORVO_LUMA_SSE41 0
#endif

// Counts the luma of a row: 16 pixels at a time where the processor has SSE4.1, the rest one
// by one, pixel x to table x % kTables.
void CountLuma(const uint8_t* p, uint32_t width, Tables& tables) {
    size_t x = 0;
#if ORVO_LUMA_SSE41
    static const bool sse41 = __builtin_cpu_supports("sse4.1");
    if (sse41)
        x = CountLumaSse41(p, width, tables);
#endif
    for (; x < width; ++x)
        ++tables[x % kTables][Luma(p + 3 * x)];
}

void Merge(const Tables& tables, uint32_t* histogram) {
    for (size_t b = 0; b < kBins; ++b) {
        uint32_t sum = 0;
        for (size_t t = 0; t < kTables; ++t)
            sum += tables[t][b];
        histogram[b] = sum;
    }
}

} // namespace

extern "C" int _IS3GetBrightnessHistogram(const void* rgb, uint32_t width, uint32_t height,
                                          uint32_t pixel_size, uint32_t stride, uint32_t* histogram,
                                          uint32_t flags) {
    if (!kit::BeginCall())
        return 0;
    if (uint32_t e = CheckPicture(rgb, width, height, stride, pixel_size))
        return kit::Fail(e);
    if (histogram == nullptr || flags != 0)
        return kit::Fail(IS3_ERR_BAD_ARGUMENT);
    Tables tables = {};
    for (uint32_t y = 0; y < height; ++y)
        CountLuma(static_cast<const uint8_t*>(rgb) + size_t{y} * stride, width, tables);
    Merge(tables, histogram);
    return 1;
}

extern "C" int _IS3GetImageChannelHistograms(const void* rgb, uint32_t width, uint32_t height,
                                             uint32_t pixel_size, uint32_t stride,
                                             uint32_t** histograms) {
    if (!kit::BeginCall())
        return 0;
    if (uint32_t e = CheckPicture(rgb, width, height, stride, pixel_size))
        return kit::Fail(e);
    if (histograms == nullptr || !histograms[0] || !histograms[1] || !histograms[2])
        return kit::Fail(IS3_ERR_BAD_ARGUMENT);
    // Red and green are counted together, as a pair, in one table of 65536 counts: one count
    // per pixel where separate tables need two, and the table stays in the second-level cache.
    // Blue goes to tables of its own. The pair table is summed along each side at the end.
    std::vector<uint32_t> pairs;
    try {
        pairs.assign(kBins * kBins, 0);
    } catch (const std::bad_alloc&) {
        return kit::Fail(IS3_ERR_OUT_OF_MEMORY);
    }
    Tables blue = {};
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* p = static_cast<const uint8_t*>(rgb) + size_t{y} * stride;
        uint32_t x = 0;
        for (; x + kTables <= width; x += kTables, p += 3 * kTables)
            for (size_t t = 0; t < kTables; ++t) {
                const uint8_t* pixel = p + 3 * t;
                ++pairs[pixel[0] | size_t{pixel[1]} << 8];
                ++blue[t][pixel[2]];
            }
        for (; x < width; ++x, p += 3) {
            ++pairs[p[0] | size_t{p[1]} << 8];
            ++blue[0][p[2]];
        }
    }
    uint32_t red[kBins] = {};
    for (size_t g = 0; g < kBins; ++g) {
        uint32_t sum = 0;
        for (size_t r = 0; r < kBins; ++r) {
            const uint32_t count = pairs[r | g << 8];
            red[r] += count;
            sum += count;
        }
        histograms[1][g] = sum;
    }
    std::copy(red, red + kBins, histograms[0]);
    Merge(blue, histograms[2]);
    return 1;
}
