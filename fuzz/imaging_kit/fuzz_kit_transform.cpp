// The lossless JPEG transform of any bytes; the first byte picks the transform code (its low
// three bits) and the flags of the extended call (the next two: follow the orientation, perfect).
#include "fuzz/imaging_kit/kit_for_fuzzing.h"
#include "platform/imaging_kit/isource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartKitForFuzzing();
    if (size < 1)
        return 0;
    HISSRC source = _IS3OpenMemorySource(data + 1, size - 1);
    HISDEST dest = _IS3OpenMemoryDest();
    IS3JPGTransformInfo info;
    _IS3JPGTransformEx(source, dest, data[0] & 7, (data[0] >> 3) & 3, &info);
    _IS3CloseDest(dest);
    _IS3CloseSource(source);
    return 0;
}
