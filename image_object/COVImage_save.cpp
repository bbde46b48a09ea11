// Saving the current picture as TIFF, PSD, PNG, JPEG or another format of the kit's table through
// a kit file destination, and encoding it in a format of the table through a memory destination.
#include "image_object/COVImage.h"
#include "image_object/kit_failure.h"

#include "image_object/object_limits.h"

#include "platform/win32/code_page.h"

namespace {

constexpr uint32_t kBitsPerPixel = 24;
constexpr uint32_t kTiffNoCompression = 1;
constexpr uint32_t kPngBitDepth = 8;
constexpr uint32_t kPngColorTypeRgb = 2;

const COVFailure kNoPicture{IS3_ERR_BAD_ARGUMENT, {}, L"no picture is loaded"};

// Opens the destination, writes with `write` and closes it, under the object's limits. True
// only when there is a picture and the write and the closing both succeeded: the kit's
// destination then holds the complete file, and after a failure a file that was under that name
// before is left as it was. `failure` receives the reason of a failure, or nothing.
template <typename Write>
bool SaveThrough(const void* picture, const orvo::ObjectLimits&, const std::wstring& filename,
                 COVFailure& failure, Write write) {
    if (picture == nullptr) {
        failure = kNoPicture;
        return false;
    }
    failure = {};
    HISDEST dest;
    {
        // A name with no exact form would name another file: nothing is written.
        const std::optional<std::string> name = platform::WideToName(filename);
        if (!name) {
            failure = {IS3_ERR_BAD_ARGUMENT, {}, L"the name has no exact form in the file system"};
            return false;
        }
        dest = _IS3OpenFileDest(name->c_str(), 0);
    }
    if (dest == nullptr) {
        failure = orvo::KitFailure(_IS3GetLastError());
        return false;
    }
    const bool written = write(dest) != 0;
    // The writer's reason is taken before closing starts another kit call.
    if (!written)
        failure = orvo::KitFailure(_IS3GetLastError());
    const bool closed = _IS3CloseDest(dest) != 0;
    if (written && !closed)
        failure = orvo::KitFailure(_IS3GetLastError());
    return written && closed;
}

// Writes with `write` into a memory destination, under the object's limits; the bytes written,
// or none with `failure` saying why.
template <typename Write>
std::vector<uint8_t> EncodeThrough(const orvo::ObjectLimits&, COVFailure& failure, Write write) {
    failure = {};
    std::vector<uint8_t> bytes;
    HISDEST dest = _IS3OpenMemoryDest();
    if (dest == nullptr) {
        failure = orvo::KitFailure(_IS3GetLastError());
        return bytes;
    }
    const void* data = nullptr;
    size_t size = 0;
    if (write(dest) != 0 && _IS3GetMemoryDestData(dest, &data, &size) != 0) {
        const auto* first = static_cast<const uint8_t*>(data);
        bytes.assign(first, first + size);
    } else {
        failure = orvo::KitFailure(_IS3GetLastError());
    }
    _IS3CloseDest(dest);
    return bytes;
}

} // namespace

bool COVImage::SaveTiff(const std::wstring& Filename) {
    return SaveThrough(m_RgbImg, orvo::ObjectLimits(m_MaxPixels, m_RawThreads), Filename,
                       m_LastFailure, [this](HISDEST dest) {
                           PrepareDest(dest);
                           const int written =
                               _IS3WriteTIFF(dest, m_RgbImg, m_Width, m_Height, kBitsPerPixel,
                                             nullptr, kTiffNoCompression, nullptr, 0);
                           KeepKitWarnings();
                           return written;
                       });
}

bool COVImage::SavePsd(const std::wstring& Filename) {
    // A PSD file carries none of the metadata: its writer has no place for it.
    return SaveThrough(m_RgbImg, orvo::ObjectLimits(m_MaxPixels, m_RawThreads), Filename,
                       m_LastFailure, [this](HISDEST dest) {
                           return _IS3WritePSD(dest, m_RgbImg, m_Width, m_Height, kBitsPerPixel,
                                               nullptr, 0);
                       });
}

bool COVImage::SavePng(const std::wstring& Filename) {
    return SaveThrough(m_RgbImg, orvo::ObjectLimits(m_MaxPixels, m_RawThreads), Filename,
                       m_LastFailure, [this](HISDEST dest) {
                           PrepareDest(dest);
                           const int written = _IS3WritePNG(dest, m_RgbImg, m_Width, m_Height,
                                                            m_Width * 3, kPngBitDepth, 0, nullptr,
                                                            kPngColorTypeRgb, 0.0, nullptr, 0);
                           KeepKitWarnings();
                           return written;
                       });
}

bool COVImage::SaveJpeg(const std::wstring& Filename, int32_t Quality) {
    return SaveThrough(m_RgbImg, orvo::ObjectLimits(m_MaxPixels, m_RawThreads), Filename,
                       m_LastFailure, [this, Quality](HISDEST dest) {
                           PrepareDest(dest);
                           const int written = _IS3WriteJPG(dest, m_RgbImg, m_Width, m_Height,
                                                            Quality, kBitsPerPixel, nullptr, 0);
                           KeepKitWarnings();
                           return written;
                       });
}

bool COVImage::SaveAs(const std::wstring& Filename, const IS3OutputFormat* Format, int32_t Quality,
                      uint32_t Chroma) {
    if (!CanWrite(Format))
        return false;
    return SaveThrough(m_RgbImg, orvo::ObjectLimits(m_MaxPixels, m_RawThreads), Filename,
                       m_LastFailure,
                       [&](HISDEST dest) { return WriteAs(dest, Format, Quality, Chroma); });
}

std::vector<uint8_t> COVImage::EncodeAs(const IS3OutputFormat* Format, int32_t Quality,
                                        uint32_t Chroma) {
    if (!CanWrite(Format))
        return {};
    return EncodeThrough(orvo::ObjectLimits(m_MaxPixels, m_RawThreads), m_LastFailure,
                         [&](HISDEST dest) { return WriteAs(dest, Format, Quality, Chroma); });
}

bool COVImage::CanWrite(const IS3OutputFormat* Format) {
    if (m_RgbImg == nullptr) {
        m_LastFailure = kNoPicture;
        return false;
    }
    if (Format == nullptr) {
        m_LastFailure = {IS3_ERR_BAD_ARGUMENT, {}, L"no output format"};
        return false;
    }
    // Refused before a destination is opened, so that nothing is written.
    if (_IS3CanWriteFormat(Format) == 0) {
        m_LastFailure = orvo::KitFailure(_IS3GetLastError());
        return false;
    }
    return true;
}

int COVImage::WriteAs(HISDEST dest, const IS3OutputFormat* Format, int32_t Quality,
                      uint32_t Chroma) {
    if ((Format->flags & IS3_OUT_METADATA) != 0)
        PrepareDest(dest);
    const IS3WriteOptions options{Quality, Chroma};
    const int written = _IS3WriteImage(dest, Format, m_RgbImg, m_Width, m_Height, &options);
    KeepKitWarnings();
    return written;
}
