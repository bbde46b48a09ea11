// _IS3ReadMetadata over bytes in memory, and what a save does with its result: the profile
// through Little CMS, the EXIF, XMP and IPTC data written into a small JPEG (a JPEG's EXIF block
// rewritten, the rest by exiv2) and into a small PNG (all by exiv2).
#include "fuzz/imaging_kit/kit_for_fuzzing.h"
#include "platform/imaging_kit/isource.h"

#include <initializer_list>

// libheif 1.15 does not release the data it handed to dav1d when dav1d refuses it (a damaged
// AVIF): a leak of 40 bytes per such file inside those libraries, not in the kit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdav1d.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartKitForFuzzing();
    HISSRC source = _IS3OpenMemorySource(data, size);
    HISMETA meta = _IS3ReadMetadata(source);
    _IS3CloseSource(source);
    if (meta == nullptr)
        return 0;
    uint8_t rgb[4 * 4 * 3] = {};
    const void* icc = nullptr;
    uint32_t icc_size = 0;
    if (_IS3GetMetadataICCProfile(meta, &icc, &icc_size) && icc != nullptr)
        _IS3ConvertToSRGB(rgb, 4, 4, icc, icc_size);
    for (const bool jpeg : {true, false}) {
        HISDEST dest = _IS3OpenMemoryDest();
        _IS3SetDestICCProfile(dest, icc, icc_size);
        _IS3SetDestMetadata(dest, meta, _IS3GetMetadataOrientation(meta));
        if (jpeg)
            _IS3WriteJPG(dest, rgb, 4, 4, 50, 24, nullptr, 0);
        else
            _IS3WritePNG(dest, rgb, 4, 4, 4 * 3, 8, 0, nullptr, 2, 0.0, nullptr, 0);
        _IS3CloseDest(dest);
    }
    _IS3ReleaseMetadata(meta);
    return 0;
}
