// _IS3ReadImageToRGB and _IS3ReadImageToRGBForSize: the format is found from the file's first
// bytes, never from its name.
#include "platform/imaging_kit/read/format_table.h"
#include "platform/imaging_kit/heif/read_heif.h"
#include "platform/imaging_kit/io/file_name.h"
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/read/readers.h"

#include <cstring>
#include <new>
#include <span>

namespace {

using Head = std::span<const uint8_t>;

bool StartsWith(Head head, const char* magic, size_t length, size_t at = 0) {
    return head.size() >= at + length && std::memcmp(head.data() + at, magic, length) == 0;
}

bool IsJpeg(Head h) {
    return StartsWith(h, "\xFF\xD8\xFF", 3);
}
bool IsPng(Head h) {
    return StartsWith(h, "\x89PNG\r\n\x1A\n", 8);
}
bool IsTiff(Head h) {
    // Classic TIFF (42) and BigTIFF (43), both byte orders.
    return StartsWith(h, "II*\0", 4) || StartsWith(h, "MM\0*", 4) || StartsWith(h, "II+\0", 4) ||
           StartsWith(h, "MM\0+", 4);
}
bool IsBmp(Head h) {
    return StartsWith(h, "BM", 2);
}
bool IsGif(Head h) {
    return StartsWith(h, "GIF87a", 6) || StartsWith(h, "GIF89a", 6);
}
bool IsWebp(Head h) {
    return StartsWith(h, "RIFF", 4) && StartsWith(h, "WEBP", 4, 8);
}
bool IsPsd(Head h) {
    return StartsWith(h, "8BPS", 4);
}

// ISO base media files (ISO/IEC 14496-12) whose file type box names a HEIF brand, as major
// brand or among the compatible brands.
bool IsHeif(Head h) {
    if (!StartsWith(h, "ftyp", 4, 4))
        return false;
    static const char* const brands[] = {"heic", "heix", "hevc", "hevx", "heim",
                                         "heis", "mif1", "msf1", "avif", "avis"};
    const size_t box = (size_t{h[0]} << 24) | (size_t{h[1]} << 16) | (size_t{h[2]} << 8) | h[3];
    const size_t end = std::min(box, h.size());
    for (size_t at = 8; at + 4 <= end; at += 4) {
        if (at == 12)
            continue; // the minor version
        for (const char* brand : brands)
            if (std::memcmp(h.data() + at, brand, 4) == 0)
                return true;
    }
    return false;
}

// The first bytes that the table reads to choose a reader.
constexpr size_t kHeadBytes = 64;

using kit::read::Format;

// Multi-picture (.mpo) files are JPEG files with further pictures after the first; .hif is the
// name cameras give HEIF files, .heics/.heifs/.avifs their sequences.
constexpr const char* kJpegNames[] = {".jpg", ".jpeg", ".jpe", ".jfif", ".jfi", ".mpo", nullptr};
constexpr const char* kPngNames[] = {".png", nullptr};
constexpr const char* kTiffNames[] = {".tif", ".tiff", nullptr};
constexpr const char* kBmpNames[] = {".bmp", ".dib", nullptr};
constexpr const char* kGifNames[] = {".gif", nullptr};
constexpr const char* kWebpNames[] = {".webp", nullptr};
constexpr const char* kHeifNames[] = {".heic",  ".heif", ".hif",   ".heics",
                                      ".heifs", ".avif", ".avifs", nullptr};
constexpr const char* kPsdNames[] = {".psd", ".psb", nullptr};

// BMP and GIF files carry no profile the kit reads. The HEIF reader applies the rotation and
// mirroring of the file's own boxes, which the format makes binding over an EXIF orientation.
constexpr Format kFormats[] = {
    {"JPEG", IsJpeg, kit::read::ReadJpeg, kit::read::ReadJpegForSize, kit::read::ReadJpegProfile,
     false, kJpegNames},
    {"PNG", IsPng, kit::read::ReadPng, nullptr, kit::read::ReadPngProfile, false, kPngNames},
    {"TIFF", IsTiff, kit::read::ReadTiff, nullptr, kit::read::ReadTiffProfile, false, kTiffNames},
    {"BMP", IsBmp, kit::read::ReadBmp, nullptr, nullptr, false, kBmpNames},
    {"GIF", IsGif, kit::read::ReadGif, nullptr, nullptr, false, kGifNames},
    {"WebP", IsWebp, kit::read::ReadWebp, nullptr, kit::read::ReadWebpProfile, false, kWebpNames},
    {"HEIF", IsHeif, kit::heif::ReadHeif, kit::heif::ReadHeifForSize, kit::heif::ReadHeifProfile,
     true, kHeifNames},
    {"PSD", IsPsd, kit::read::ReadPsd, nullptr, kit::read::ReadPsdProfile, false, kPsdNames},
};

uint32_t ReadFormat(const Format& format, IS3Source& source, uint32_t longer_side,
                    kit::RgbImage& image, kit::read::FullSize& full) {
    if (longer_side > 0 && format.read_for_size != nullptr)
        return format.read_for_size(source, longer_side, image, full);
    const uint32_t error = format.read(source, image);
    full = {image.width(), image.height()};
    return error;
}

uint32_t Read(IS3Source& source, uint32_t longer_side, kit::RgbImage& image,
              kit::read::FullSize& full) {
    const Format* format = nullptr;
    if (const uint32_t error = kit::read::FindFormat(source, format))
        return error;
    try {
        const uint32_t error = ReadFormat(*format, source, longer_side, image, full);
        // A read that failed on the device is that, whatever the reader made of the bytes it
        // did not get.
        return source.failed ? uint32_t{IS3_ERR_READ} : error;
    } catch (const std::bad_alloc&) {
        return IS3_ERR_OUT_OF_MEMORY;
    }
}

// Both calls share the checks and the hand-over of the picture.
HGLOBAL ReadToRgb(HISSRC source, uint32_t longer_side, uint32_t* width, uint32_t* height,
                  uint32_t* full_width, uint32_t* full_height) {
    if (!kit::BeginCall())
        return nullptr;
    if (source == nullptr || width == nullptr || height == nullptr || full_width == nullptr ||
        full_height == nullptr) {
        kit::Fail(IS3_ERR_BAD_ARGUMENT);
        return nullptr;
    }
    kit::RgbImage image;
    kit::read::FullSize full;
    const uint32_t error = Read(*source, longer_side, image, full);
    if (error != IS3_ERR_OK) {
        kit::Fail(error);
        return nullptr;
    }
    *width = image.width();
    *height = image.height();
    *full_width = full.width;
    *full_height = full.height;
    return image.Release();
}

} // namespace

namespace kit::read {

const Format* FormatOf(std::span<const uint8_t> head) {
    for (const Format& format : kFormats)
        if (format.matches(head))
            return &format;
    return nullptr;
}

uint32_t FindFormat(IS3Source& source, const Format*& format) {
    uint8_t head[kHeadBytes];
    if (!source.Seek(0))
        return IS3_ERR_READ;
    const size_t n = source.Read(head, sizeof(head));
    if (source.failed)
        return IS3_ERR_READ;
    format = FormatOf(Head(head, n));
    if (format == nullptr)
        return IS3_ERR_UNKNOWN_FORMAT;
    return source.Seek(0) ? IS3_ERR_OK : IS3_ERR_READ;
}

const Format* FormatOfName(std::string_view name) {
    const std::string extension = kit::io::LowerExtension(name);
    if (extension.empty())
        return nullptr;
    for (const Format& format : kFormats)
        for (const char* const* known = format.extensions; *known != nullptr; ++known)
            if (extension == *known)
                return &format;
    return nullptr;
}

bool IsFormat(const Format* format, const char* name) {
    return format != nullptr && std::strcmp(format->name, name) == 0;
}

} // namespace kit::read

extern "C" HGLOBAL _IS3ReadImageToRGB(HISSRC source, uint32_t* width, uint32_t* height) {
    uint32_t full_width = 0, full_height = 0;
    return ReadToRgb(source, 0, width, height, &full_width, &full_height);
}

extern "C" HGLOBAL _IS3ReadImageToRGBForSize(HISSRC source, uint32_t longer_side, uint32_t* width,
                                             uint32_t* height, uint32_t* full_width,
                                             uint32_t* full_height) {
    return ReadToRgb(source, longer_side, width, height, full_width, full_height);
}

extern "C" const char* _IS3FormatOfHead(const void* head, size_t size) {
    if (head == nullptr)
        return nullptr;
    const Format* format = kit::read::FormatOf(Head(static_cast<const uint8_t*>(head), size));
    return format != nullptr ? format->name : nullptr;
}

extern "C" const char* _IS3FormatOfName(const char* name) {
    if (name == nullptr)
        return nullptr;
    const Format* format = kit::read::FormatOfName(name);
    return format != nullptr ? format->name : nullptr;
}
