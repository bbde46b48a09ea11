// Quarter turns in place, and fit-to-size resizing with an original-size copy to undo it.
#include "image_object/COVImage.h"

#include "image_object/pixel_memory.h"

#include <cstring>

namespace {

constexpr uint32_t kPixelSize = 3;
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
    std::swap(m_Width, m_Height);
    orvo::ReleaseBlock(m_BeforeUnsharpCopyRgbImg);
}

void COVImage::ResizeImage(int32_t MaxSize, bool SaveOriginal) {
    if (m_RgbImg == nullptr || MaxSize <= 0)
        return;
    // The order of these double operations fixes the result: 3456 x 2304 to 800 gives
    // 799.9999999999999 and so 799 x 533.
    const uint32_t longer = m_Width > m_Height ? m_Width : m_Height;
    const double scale = static_cast<double>(longer) / static_cast<double>(MaxSize);
    const double factor = 1.0 / scale;
    const auto new_width = static_cast<uint32_t>(static_cast<double>(m_Width) * factor);
    const auto new_height = static_cast<uint32_t>(static_cast<double>(m_Height) * factor);
    // A side scaled to nothing would leave a picture of no pixels.
    if (new_width == 0 || new_height == 0)
        return;
    orvo::GlobalBlock scaled = orvo::AllocPackedRgb(new_width, new_height);
    if (!scaled)
        return;
    if (_IS3ResizeImage(m_RgbImg, m_Width, m_Height, m_Width * kPixelSize, scaled.get(), new_width,
                        new_height, new_width * kPixelSize, kPixelSize) == 0)
        return;
    if (SaveOriginal) {
        orvo::ReleaseBlock(m_OriginalCopyRgbImg);
        m_OriginalCopyRgbImg = m_RgbImg;
        m_OriginalCopyWidth = m_Width;
        m_OriginalCopyHeight = m_Height;
    } else {
        GlobalFree(m_RgbImg);
    }
    m_RgbImg = scaled.release();
    m_Width = new_width;
    m_Height = new_height;
    orvo::ReleaseBlock(m_BeforeUnsharpCopyRgbImg);
}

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
    orvo::ReleaseBlock(m_BeforeUnsharpCopyRgbImg);
    return true;
}
