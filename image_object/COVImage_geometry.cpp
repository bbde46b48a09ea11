// Quarter turns in place, and fit-to-size resizing with an original-size copy to undo it.
#include "image_object/COVImage.h"

#include "image_object/fit_size.h"
#include "image_object/pixel_memory.h"

#include <cstring>
#include <utility>

namespace {

// Bytes per pixel; rows are packed without padding, so a row takes width * 3 bytes.
constexpr uint32_t kPixelSize = 3;
// Codes of the in-place pixel turn, not interchangeable with the 5 and 7 that the lossless JPEG
// turn takes.
constexpr uint32_t kTurnRight = 0;
constexpr uint32_t kTurnLeft = 2;

} // namespace

// After a change of size or arrangement the before-sharpening copy no longer fits the picture,
// so it is dropped rather than ever put back over a picture of another layout.
void COVImage::RotateImage(bool Right) {
    if (m_RgbImg == nullptr)
        return;
    if (_IS3QuickRotateImageInPlace(m_RgbImg, m_Width, m_Height, Right ? kTurnRight : kTurnLeft,
                                    kPixelSize) == 0)
        return;
    // Reached only after a successful turn, so a failed one keeps the old width and height.
    std::swap(m_Width, m_Height);
    orvo::ReleaseBlock(m_BeforeUnsharpCopyRgbImg);
}

void COVImage::ResizeImage(int32_t MaxSize, bool SaveOriginal) {
    if (m_RgbImg == nullptr)
        return;
    uint32_t new_width = 0;
    uint32_t new_height = 0;
    if (orvo::FitSize(m_Width, m_Height, MaxSize, 0, new_width, new_height))
        ResizeTo(new_width, new_height, SaveOriginal);
}

// False covers a missing picture, no size from FitSize and a failed resize alike.
bool COVImage::FitImage(int32_t MaxSize, bool SaveOriginal) {
    uint32_t new_width = 0;
    uint32_t new_height = 0;
    return m_RgbImg != nullptr &&
           orvo::FitSize(m_Width, m_Height, MaxSize, 1, new_width, new_height) &&
           ResizeTo(new_width, new_height, SaveOriginal);
}

// The sides are taken as given, so the proportions may change.
bool COVImage::ScaleImage(uint32_t Width, uint32_t Height, bool SaveOriginal) {
    return m_RgbImg != nullptr && Width != 0 && Height != 0 &&
           ResizeTo(Width, Height, SaveOriginal);
}

bool COVImage::CropImage(uint32_t Left, uint32_t Top, uint32_t Width, uint32_t Height,
                         bool SaveOriginal) {
    // Subtracting avoids a 32-bit wrap: with m_Width 100, Left 90 and Width 4294967290, the sum
    // would wrap to 84 and pass, while 100 - 90 leaves 10 and refuses. Left and Top are checked
    // first so that the differences cannot wrap either.
    if (m_RgbImg == nullptr || Width == 0 || Height == 0 || Left >= m_Width || Top >= m_Height ||
        Width > m_Width - Left || Height > m_Height - Top)
        return false;
    orvo::GlobalBlock cropped = orvo::AllocPackedRgb(Width, Height);
    if (!cropped)
        return false;
    const auto* from = static_cast<const uint8_t*>(m_RgbImg);
    auto* to = static_cast<uint8_t*>(cropped.get());
    const size_t row = size_t{Width} * kPixelSize;
    // In a picture 100 pixels wide, Left 10 and Top 5 start the first row at byte (5 * 100 + 10) *
    // 3 = 1530.
    for (uint32_t y = 0; y < Height; ++y)
        std::memcpy(to + y * row, from + (size_t{Top + y} * m_Width + Left) * kPixelSize, row);
    TakePicture(cropped.release(), Width, Height, SaveOriginal);
    return true;
}

// Takes ownership of Pixels, hence the release() in the callers, which call it only once the new
// picture is complete.
void COVImage::TakePicture(void* Pixels, uint32_t Width, uint32_t Height, bool SaveOriginal) {
    // The current picture becomes the kept copy without copying its pixels. When SaveOriginal is
    // false, an earlier kept copy stays, so an undo still returns to that one.
    if (SaveOriginal) {
        orvo::ReleaseBlock(m_OriginalCopyRgbImg);
        m_OriginalCopyRgbImg = m_RgbImg;
        m_OriginalCopyWidth = m_Width;
        m_OriginalCopyHeight = m_Height;
        // An empty profile here means that the copy shares m_ColorProfile; ConvertColours fills it
        // when only the picture is converted.
        m_OriginalCopyColorProfile.clear();
    } else {
        GlobalFree(m_RgbImg);
    }
    m_RgbImg = Pixels;
    m_Width = Width;
    m_Height = Height;
    orvo::ReleaseBlock(m_BeforeUnsharpCopyRgbImg);
}

bool COVImage::ResizeTo(uint32_t NewWidth, uint32_t NewHeight, bool SaveOriginal) {
    orvo::GlobalBlock scaled = orvo::AllocPackedRgb(NewWidth, NewHeight);
    if (!scaled)
        return false;
    if (_IS3ResizeImage(m_RgbImg, m_Width, m_Height, m_Width * kPixelSize, scaled.get(), NewWidth,
                        NewHeight, NewWidth * kPixelSize, kPixelSize) == 0)
        return false;
    TakePicture(scaled.release(), NewWidth, NewHeight, SaveOriginal);
    return true;
}

// Copies the kept pixels instead of moving them, so the kept copy survives and a later resize can
// be undone to it again.
bool COVImage::UndoResizeImage() {
    if (m_OriginalCopyRgbImg == nullptr)
        return false;
    // The new buffer is had before the current one is given up, so that a lack of memory leaves
    // the picture as it is.
    orvo::GlobalBlock restored = orvo::AllocPackedRgb(m_OriginalCopyWidth, m_OriginalCopyHeight);
    if (!restored)
        return false;
    std::memcpy(restored.get(), m_OriginalCopyRgbImg,
                *orvo::PackedRgbBytes(m_OriginalCopyWidth, m_OriginalCopyHeight));
    GlobalFree(m_RgbImg);
    m_RgbImg = restored.release();
    m_Width = m_OriginalCopyWidth;
    m_Height = m_OriginalCopyHeight;
    // The exchange empties the copy's own profile, since picture and copy now share the same
    // colours again.
    if (!m_OriginalCopyColorProfile.empty())
        m_ColorProfile = std::exchange(m_OriginalCopyColorProfile, {});
    orvo::ReleaseBlock(m_BeforeUnsharpCopyRgbImg);
    return true;
}
