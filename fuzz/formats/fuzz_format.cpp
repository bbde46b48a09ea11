// One image format's reader of the kit, through _IS3ReadImageToRGB from memory. The build names
// the format (ORVO_FORMAT); inputs without its signature are passed over, so that the fuzzer's
// time goes to that reader alone and not to whichever format a mutation turns the bytes into.
#include "fuzz/imaging_kit/kit_for_fuzzing.h"
#include "platform/imaging_kit/isource.h"

#include <cstring>
#include <string_view>

using namespace std::string_view_literals;

// libheif 1.15 does not release the data it handed to dav1d when dav1d refuses it (a damaged
// AVIF): a leak of 40 bytes per such file inside those libraries, not in the kit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdav1d.so\n";
}

namespace {

struct Signature {
    std::string_view format;
    size_t at;
    std::string_view bytes;
};

// The first bytes by which the kit's format table tells the formats apart.
constexpr Signature kSignatures[] = {
    {"jpeg", 0, "\xFF\xD8\xFF"sv},
    {"png", 0, "\x89PNG\r\n\x1A\n"sv},
    {"tiff", 0, "II*\0"sv},
    {"tiff", 0, "MM\0*"sv},
    {"tiff", 0, "II+\0"sv},
    {"tiff", 0, "MM\0+"sv},
    {"bmp", 0, "BM"sv},
    {"gif", 0, "GIF8"sv},
    {"webp", 8, "WEBP"sv},
    {"heif", 4, "ftyp"sv},
    {"psd", 0, "8BPS"sv},
};

bool IsFormat(const uint8_t* data, size_t size) {
    for (const Signature& s : kSignatures)
        if (s.format == ORVO_FORMAT && size >= s.at + s.bytes.size() &&
            std::memcmp(data + s.at, s.bytes.data(), s.bytes.size()) == 0)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartKitForFuzzing();
    if (!IsFormat(data, size))
        return -1; // not added to the corpus
    HISSRC source = _IS3OpenMemorySource(data, size);
    uint32_t width = 0, height = 0;
    GlobalFree(_IS3ReadImageToRGB(source, &width, &height));
    _IS3CloseSource(source);
    return 0;
}
