// _IS3ReadImageToRGB over bytes in memory, every format: the content chooses the reader.
#include "fuzz/imaging_kit/kit_for_fuzzing.h"
#include "platform/imaging_kit/isource.h"

// libheif 1.15 does not release the data it handed to dav1d when dav1d refuses it (a damaged
// AVIF): a leak of 40 bytes per such file inside those libraries, not in the kit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdav1d.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartKitForFuzzing();
    HISSRC source = _IS3OpenMemorySource(data, size);
    uint32_t width = 0, height = 0;
    GlobalFree(_IS3ReadImageToRGB(source, &width, &height));
    _IS3CloseSource(source);
    return 0;
}
