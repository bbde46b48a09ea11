// The EXIF tag list of any file: exiv2's parsers and the list's formatting.
#include "platform/imaging_kit/isource.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = _IS3Initialize() != 0;
    (void)ready;
    HISSRC source = _IS3OpenMemorySource(data, size);
    HISEXIF exif = _IS3EXIFInitialize(source, 0, 2);
    _IS3CloseSource(source);
    if (exif == nullptr)
        return 0;
    HGLOBAL text = nullptr;
    uint32_t length = 0;
    if (_IS3EXIFGetTagList(exif, &text, &length, 255) != 0 &&
        std::strlen(static_cast<const char*>(text)) > length)
        __builtin_trap(); // the length must cover the text
    GlobalFree(text);
    _IS3EXIFRelease(exif);
    return 0;
}
