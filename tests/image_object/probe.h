// A COVImage whose protected members a test may read.
#pragma once

#include "image_object/COVImage.h"

class Probe : public COVImage {
public:
    using COVImage::COVImage;
    using COVImage::m_BeforeUnsharpCopyRgbImg;
    using COVImage::m_Height;
    using COVImage::m_HistoBlue;
    using COVImage::m_HistoGreen;
    using COVImage::m_HistoGrey;
    using COVImage::m_HistoRed;
    using COVImage::m_OriginalCopyHeight;
    using COVImage::m_OriginalCopyRgbImg;
    using COVImage::m_OriginalCopyWidth;
    using COVImage::m_RgbImg;
    using COVImage::m_Width;

    // Rows follow each other without padding, so pixel (x, y) starts at (y * width + x) * 3. The
    // buffer stays the image's own, and the pointer is null while there is no picture.
    const uint8_t* Pixels() const { return static_cast<const uint8_t*>(m_RgbImg); }
};
