// Any bytes as a photo's XMP sidecar: merged into metadata (_IS3MergeMetadataXmp) and written
// with it into a small JPEG by exiv2, or refused; never a crash, a hang or a leak.
#include "fuzz/imaging_kit/kit_for_fuzzing.h"
#include "platform/imaging_kit/isource.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartKitForFuzzing();
    HISMETA meta = _IS3NewMetadata();
    uint32_t orientation = 0;
    if (meta != nullptr &&
        _IS3MergeMetadataXmp(meta, data, static_cast<uint32_t>(size), &orientation) != 0) {
        uint8_t rgb[4 * 4 * 3] = {};
        HISDEST dest = _IS3OpenMemoryDest();
        _IS3SetDestMetadata(dest, meta, orientation != 0 ? orientation : 1);
        _IS3WriteJPG(dest, rgb, 4, 4, 50, 24, nullptr, 0);
        _IS3CloseDest(dest);
    }
    if (meta != nullptr)
        _IS3ReleaseMetadata(meta);
    return 0;
}
