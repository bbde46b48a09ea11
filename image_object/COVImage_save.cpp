// Saving the current picture as TIFF, PSD, PNG or JPEG through a kit file destination.
#include "image_object/COVImage.h"

#include "platform/win32/code_page.h"

namespace {

constexpr uint32_t kBitsPerPixel = 24;
constexpr uint32_t kTiffNoCompression = 1;
constexpr uint32_t kPngBitDepth = 8;
constexpr uint32_t kPngColorTypeRgb = 2;

// Opens the destination, writes with `write` and closes it. True only when the write and the
// closing both succeeded: the kit's destination then holds the complete file, and after a
// failure a file that was under that name before is left as it was.
template <typename Write>
bool SaveThrough(const std::wstring& filename, Write write) {
    HISDEST dest;
    {
        // A name with no exact form would name another file: nothing is written.
        const std::optional<std::string> name = platform::WideToName(filename);
        dest = name ? _IS3OpenFileDest(name->c_str(), 0) : nullptr;
    }
    if (dest == nullptr)
        return false;
    const bool written = write(dest) != 0;
    const bool closed = _IS3CloseDest(dest) != 0;
    return written && closed;
}

} // namespace

bool COVImage::SaveTiff(const std::wstring& Filename) {
    if (m_RgbImg == nullptr)
        return false;
    return SaveThrough(Filename, [this](HISDEST dest) {
        return _IS3WriteTIFF(dest, m_RgbImg, m_Width, m_Height, kBitsPerPixel, nullptr,
                             kTiffNoCompression, nullptr, 0);
    });
}

bool COVImage::SavePsd(const std::wstring& Filename) {
    if (m_RgbImg == nullptr)
        return false;
    return SaveThrough(Filename, [this](HISDEST dest) {
        return _IS3WritePSD(dest, m_RgbImg, m_Width, m_Height, kBitsPerPixel, nullptr, 0);
    });
}

bool COVImage::SavePng(const std::wstring& Filename) {
    if (m_RgbImg == nullptr)
        return false;
    return SaveThrough(Filename, [this](HISDEST dest) {
        return _IS3WritePNG(dest, m_RgbImg, m_Width, m_Height, m_Width * 3, kPngBitDepth, 0,
                            nullptr, kPngColorTypeRgb, 0.0, nullptr, 0);
    });
}

bool COVImage::SaveJpeg(const std::wstring& Filename, int32_t Quality) {
    if (m_RgbImg == nullptr)
        return false;
    return SaveThrough(Filename, [this, Quality](HISDEST dest) {
        return _IS3WriteJPG(dest, m_RgbImg, m_Width, m_Height, Quality, kBitsPerPixel, nullptr, 0);
    });
}
