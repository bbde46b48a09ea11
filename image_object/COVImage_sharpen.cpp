// Unsharp masking with one level of undo, and the brightness and channel histograms.
#include "image_object/COVImage.h"

#include "image_object/pixel_memory.h"

#include <cstdlib>

namespace {

constexpr uint32_t kPixelSize = 3;
constexpr uint32_t kAllChannels = 7;
constexpr size_t kHistogramEntries = 256;

} // namespace

bool COVImage::UnsharpMask(int32_t Amount, double Radius, int32_t Threshold, bool SaveOriginal) {
    // Written so that a radius that is not a number is refused as well.
    if (!(Radius >= 0.1 && Radius <= 250.0))
        return false;
    if (Threshold < 0 || Threshold > 255)
        return false;
    if (m_RgbImg == nullptr)
        return false;
    // The destination is had first, so that a lack of memory changes nothing.
    orvo::GlobalBlock sharpened = orvo::AllocPackedRgb(m_Width, m_Height);
    if (!sharpened)
        return false;
    orvo::ReleaseBlock(m_BeforeUnsharpCopyRgbImg);
    const uint32_t stride = m_Width * kPixelSize;
    if (_IS3UnsharpMaskImage(m_RgbImg, m_Width, m_Height, kPixelSize, stride, sharpened.get(),
                             stride, Threshold, static_cast<double>(Amount) * 0.01, Radius,
                             kAllChannels) == 0)
        return false;
    if (SaveOriginal)
        m_BeforeUnsharpCopyRgbImg = m_RgbImg;
    else
        GlobalFree(m_RgbImg);
    m_RgbImg = sharpened.release();
    return true;
}

bool COVImage::UndoUnsharpMask() {
    if (m_BeforeUnsharpCopyRgbImg == nullptr)
        return false;
    GlobalFree(m_RgbImg);
    m_RgbImg = m_BeforeUnsharpCopyRgbImg;
    m_BeforeUnsharpCopyRgbImg = nullptr;
    return true;
}

void COVImage::InitializeHistogram() {
    if (m_RgbImg == nullptr)
        return;
    // The arrays are made once and filled again by later calls, so the addresses the getters
    // handed out stay valid until Close. Zeroed, so a failing kit call leaves counts of 0.
    int32_t** const arrays[] = {&m_HistoGrey, &m_HistoGreen, &m_HistoBlue, &m_HistoRed};
    for (int32_t** array : arrays) {
        if (*array == nullptr)
            *array = static_cast<int32_t*>(std::calloc(kHistogramEntries, sizeof(int32_t)));
    }
    for (int32_t** array : arrays) {
        if (*array == nullptr)
            return;
    }
    const uint32_t stride = m_Width * kPixelSize;
    _IS3GetBrightnessHistogram(m_RgbImg, m_Width, m_Height, kPixelSize, stride,
                               reinterpret_cast<uint32_t*>(m_HistoGrey), 0);
    uint32_t* channels[] = {reinterpret_cast<uint32_t*>(m_HistoRed),
                            reinterpret_cast<uint32_t*>(m_HistoGreen),
                            reinterpret_cast<uint32_t*>(m_HistoBlue)};
    _IS3GetImageChannelHistograms(m_RgbImg, m_Width, m_Height, kPixelSize, stride, channels);
}

int32_t* COVImage::GetHistogramGrey() {
    return m_HistoGrey;
}

int32_t* COVImage::GetHistogramRed() {
    return m_HistoRed;
}

int32_t* COVImage::GetHistogramGreen() {
    return m_HistoGreen;
}

int32_t* COVImage::GetHistogramBlue() {
    return m_HistoBlue;
}
