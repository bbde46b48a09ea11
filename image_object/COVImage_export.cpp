// Export of the current picture or the original-size copy to a new platform bitmap: each pixel's
// bytes turn from red, green, blue into the blue, green, red of 24-bit bitmap memory.
#include "image_object/COVImage.h"

#include <cstddef>

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

namespace {

namespace gp = platform::gdiplus;

constexpr uint32_t kLockReadWrite = gp::ImageLockModeRead | gp::ImageLockModeWrite;

void SwapRedBlueScalar(const uint8_t* src, uint8_t* dst, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, src += 3, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
}

#if defined(__x86_64__)
// Four pixels per shuffle. A 16-byte load and store reach 4 bytes past the four pixels, so the
// vector loop stops while 6 pixels remain, keeping both inside the row.
__attribute__((target("ssse3"))) void SwapRedBlueSsse3(const uint8_t* src, uint8_t* dst,
                                                       size_t pixels) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
    size_t i = 0;
    for (; i + 6 <= pixels; i += 4) {
        const __m128i rgb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 3), _mm_shuffle_epi8(rgb, order));
    }
    SwapRedBlueScalar(src + i * 3, dst + i * 3, pixels - i);
}
#endif

using SwapRow = void (*)(const uint8_t*, uint8_t*, size_t);

SwapRow ChooseSwapRow() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("ssse3"))
        return SwapRedBlueSsse3;
#endif
    return SwapRedBlueScalar;
}

const SwapRow swap_row = ChooseSwapRow();

} // namespace

std::unique_ptr<gp::Bitmap> COVImage::GetBitmap() {
    if (m_RgbImg == nullptr)
        return nullptr;
    return InternalGetBitmap(false);
}

std::unique_ptr<gp::Bitmap> COVImage::GetOriginalSizeBitmap() {
    if (m_OriginalCopyRgbImg == nullptr)
        return nullptr;
    return InternalGetBitmap(true);
}

uint8_t* COVImage::LockBitmap(gp::Bitmap& b, gp::BitmapData& bd, int32_t& width) {
    gp::RectF bounds{};
    gp::Unit unit = gp::UnitPixel;
    b.GetBounds(&bounds, &unit);
    const gp::Rect rect{static_cast<int32_t>(bounds.X), static_cast<int32_t>(bounds.Y),
                        static_cast<int32_t>(bounds.Width), static_cast<int32_t>(bounds.Height)};
    // Rows of 24-bit bitmap memory are padded to a multiple of 4 bytes.
    int32_t stride = rect.Width * 3;
    if (stride % 4 != 0)
        stride = stride / 4 * 4 + 4;
    width = stride;
    b.LockBits(&rect, kLockReadWrite, gp::PixelFormat24bppRGB, &bd);
    return static_cast<uint8_t*>(bd.Scan0);
}

std::unique_ptr<gp::Bitmap> COVImage::InternalGetBitmap(bool OriginalCopy) {
    const uint32_t width = OriginalCopy ? m_OriginalCopyWidth : m_Width;
    const uint32_t height = OriginalCopy ? m_OriginalCopyHeight : m_Height;
    auto bitmap =
        std::make_unique<gp::Bitmap>(static_cast<int32_t>(width), static_cast<int32_t>(height));
    gp::BitmapData locked;
    int32_t stride = 0;
    uint8_t* first_row = LockBitmap(*bitmap, locked, stride);
    const auto* src = static_cast<const uint8_t*>(OriginalCopy ? m_OriginalCopyRgbImg : m_RgbImg);

    gp::RectF bounds{};
    gp::Unit unit = gp::UnitPixel;
    bitmap->GetBounds(&bounds, &unit);
    const auto w = static_cast<int32_t>(bounds.Width);
    const auto h = static_cast<int32_t>(bounds.Height);
    const size_t src_row = static_cast<size_t>(w) * 3;
    for (int32_t row = 0; row < h; ++row) {
        swap_row(src, first_row + static_cast<ptrdiff_t>(row) * stride, static_cast<size_t>(w));
        src += src_row;
    }
    bitmap->UnlockBits(&locked);
    return bitmap;
}
