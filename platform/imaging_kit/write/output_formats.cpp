// The formats the kit writes: each one's name, the word a user names it by, its file names'
// extensions, what a write of it takes and carries, and its writer. Everything that asks which
// formats can be written, or what a file name's format is, reads this table.
#include "platform/imaging_kit/io/dest.h"
#include "platform/imaging_kit/io/file_name.h"
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/write/writers.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

using kit::write::HeifCodec;

constexpr int32_t kDefaultQuality = 90;

using Write = int (*)(IS3Dest& dest, const uint8_t* rgb, uint32_t width, uint32_t height,
                      int32_t quality, bool full_chroma);

struct Writer {
    IS3OutputFormat format;
    Write write;
    // Null for a format that the kit writes wherever it runs.
    uint32_t (*state)();
};

int WritePng(IS3Dest& dest, const uint8_t* rgb, uint32_t width, uint32_t height, int32_t, bool) {
    return _IS3WritePNG(&dest, rgb, width, height, width * 3, 8, 0, nullptr, 2, 0.0, nullptr, 0);
}
int WriteTiff(IS3Dest& dest, const uint8_t* rgb, uint32_t width, uint32_t height, int32_t, bool) {
    return _IS3WriteTIFF(&dest, rgb, width, height, 24, nullptr, 1, nullptr, 0);
}
int WritePsd(IS3Dest& dest, const uint8_t* rgb, uint32_t width, uint32_t height, int32_t, bool) {
    return _IS3WritePSD(&dest, rgb, width, height, 24, nullptr, 0);
}
int WriteWebp(IS3Dest& dest, const uint8_t* rgb, uint32_t width, uint32_t height, int32_t quality,
              bool) {
    return kit::write::WriteWebp(dest, rgb, width, height, quality);
}
int WriteHeic(IS3Dest& dest, const uint8_t* rgb, uint32_t width, uint32_t height, int32_t quality,
              bool full_chroma) {
    return kit::write::WriteHeif(dest, rgb, width, height, HeifCodec::Hevc, quality, full_chroma);
}
int WriteAvif(IS3Dest& dest, const uint8_t* rgb, uint32_t width, uint32_t height, int32_t quality,
              bool full_chroma) {
    return kit::write::WriteHeif(dest, rgb, width, height, HeifCodec::Av1, quality, full_chroma);
}
uint32_t HevcState() {
    return kit::write::HeifEncoderState(HeifCodec::Hevc);
}
uint32_t Av1State() {
    return kit::write::HeifEncoderState(HeifCodec::Av1);
}

constexpr uint32_t kLossy = IS3_OUT_QUALITY | IS3_OUT_METADATA;

// A PSD file carries no profile or metadata here.
constexpr Writer kWriters[] = {
    {{"JPEG", "jpg", ".jpg .jpeg", kLossy | IS3_OUT_CHROMA}, kit::write::WriteJpeg, nullptr},
    {{"PNG", "png", ".png", IS3_OUT_METADATA}, WritePng, nullptr},
    {{"TIFF", "tif", ".tif .tiff", IS3_OUT_METADATA}, WriteTiff, nullptr},
    {{"PSD", "psd", ".psd", 0}, WritePsd, nullptr},
    {{"WebP", "webp", ".webp", kLossy}, WriteWebp, nullptr},
    {{"HEIC", "heic", ".heic .heif .hif", kLossy | IS3_OUT_CHROMA}, WriteHeic, HevcState},
    {{"AVIF", "avif", ".avif", kLossy | IS3_OUT_CHROMA}, WriteAvif, Av1State},
};

const Writer* WriterOf(const IS3OutputFormat* format) {
    for (const Writer& writer : kWriters)
        if (&writer.format == format)
            return &writer;
    return nullptr;
}

// True when the list of extensions apart by spaces holds `extension` (lower case).
bool ListHolds(std::string_view list, std::string_view extension) {
    while (!list.empty()) {
        const size_t space = list.find(' ');
        if (list.substr(0, space) == extension)
            return true;
        list = space == std::string_view::npos ? std::string_view() : list.substr(space + 1);
    }
    return false;
}

} // namespace

extern "C" const IS3OutputFormat* _IS3GetOutputFormat(uint32_t index) {
    return index < std::size(kWriters) ? &kWriters[index].format : nullptr;
}

extern "C" const IS3OutputFormat* _IS3OutputFormatOfName(const char* filename) {
    if (filename == nullptr)
        return nullptr;
    const std::string extension = kit::io::LowerExtension(filename);
    if (extension.empty())
        return nullptr;
    for (const Writer& writer : kWriters)
        if (ListHolds(writer.format.extensions, extension))
            return &writer.format;
    return nullptr;
}

extern "C" int _IS3CanWriteFormat(const IS3OutputFormat* format) {
    if (!kit::BeginCall())
        return 0;
    const Writer* writer = WriterOf(format);
    if (writer == nullptr)
        return kit::Fail(IS3_ERR_BAD_ARGUMENT);
    if (writer->state != nullptr)
        if (const uint32_t error = writer->state())
            return kit::Fail(error);
    return 1;
}

extern "C" int _IS3WriteImage(HISDEST dest, const IS3OutputFormat* format, const void* rgb,
                              uint32_t width, uint32_t height, const IS3WriteOptions* options) {
    if (!kit::BeginCall())
        return kit::io::FailWriting(dest, IS3_ERR_NOT_INITIALIZED);
    const Writer* writer = WriterOf(format);
    const IS3WriteOptions given = options != nullptr ? *options : IS3WriteOptions{};
    if (dest == nullptr || writer == nullptr || rgb == nullptr || given.quality < 0 ||
        given.quality > 100 ||
        (given.chroma != IS3_CHROMA_DEFAULT && given.chroma != IS3_CHROMA_420 &&
         given.chroma != IS3_CHROMA_444))
        return kit::io::FailWriting(dest, IS3_ERR_BAD_ARGUMENT);
    const int32_t quality = given.quality == 0 ? kDefaultQuality : given.quality;
    // At high qualities the chroma's halved resolution is the largest error left: a colour
    // chart's sharp edges lose most at 4:2:0.
    const bool full_chroma =
        given.chroma == IS3_CHROMA_DEFAULT ? quality >= 90 : given.chroma == IS3_CHROMA_444;
    return writer->write(*dest, static_cast<const uint8_t*>(rgb), width, height, quality,
                         full_chroma);
}
