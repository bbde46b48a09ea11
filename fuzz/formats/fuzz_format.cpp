// One image format's reader of the kit, through _IS3ReadImageToRGB from memory. The build names
// the format (ORVO_FORMAT); inputs without its signature are passed over, so that the fuzzer's
// time goes to that reader alone and not to whichever format a mutation turns the bytes into.
#include "fuzz/imaging_kit/kit_for_fuzzing.h"
#include "platform/imaging_kit/isource.h"

#include <strings.h>

// libheif 1.15 does not release the data it handed to dav1d when dav1d refuses it (a damaged
// AVIF): a leak of 40 bytes per such file inside those libraries, not in the kit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdav1d.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartKitForFuzzing();
    // The kit's own format table says whose input it is.
    const char* format = _IS3FormatOfHead(data, size);
    if (format == nullptr || strcasecmp(format, ORVO_FORMAT) != 0)
        return -1; // not added to the corpus
    HISSRC source = _IS3OpenMemorySource(data, size);
    uint32_t width = 0, height = 0;
    GlobalFree(_IS3ReadImageToRGB(source, &width, &height));
    _IS3CloseSource(source);
    return 0;
}
