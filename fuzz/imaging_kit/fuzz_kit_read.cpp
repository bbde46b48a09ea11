// _IS3ReadImageToRGB and _IS3ReadImageToRGBForSize over bytes in memory, every format: the
// content chooses the reader; the first byte the size wanted.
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
    uint32_t full_width = 0, full_height = 0;
    GlobalFree(_IS3ReadImageToRGBForSize(source, size > 0 ? data[0] : 0, &width, &height,
                                         &full_width, &full_height));
    _IS3CloseSource(source);
    return 0;
}
