#include "platform/raw_decoder/raw_processor.h"

#include <algorithm>
#include <cstddef>

namespace saraw {

namespace {

// LibRaw reports a short read or an allocation failure through these callbacks, and by default
// prints them. The decoder learns of both from the return codes and its own checks.
void IgnoreDataError(void*, const char*, const int) {}
void IgnoreMemoryError(void*, const char*, const char*) {}

template <typename T>
bool AnyNonZero(const T* data, size_t count) {
    return data != nullptr && std::any_of(data, data + count, [](T v) { return v != T{}; });
}

} // namespace

RawProcessor::RawProcessor() {
    set_dataerror_handler(IgnoreDataError, nullptr);
    set_memerror_handler(IgnoreMemoryError, nullptr);
}

const tiff_ifd_t* RawProcessor::RawDirectory() const {
    const unsigned count =
        std::min<unsigned>(libraw_internal_data.identify_data.tiff_nifds, LIBRAW_IFD_MAXCOUNT);
    for (unsigned i = 0; i < count; ++i)
        if (tiff_ifd[i].offset == DataOffset())
            return &tiff_ifd[i];
    return nullptr;
}

bool RawProcessor::UnpackedAnything() const {
    const libraw_rawdata_t& raw = imgdata.rawdata;
    const size_t rows = raw.sizes.raw_height;
    // raw_pitch is the row length in bytes, whatever the layout of the samples.
    const size_t row_bytes = raw.sizes.raw_pitch;
    const size_t bytes = rows * row_bytes;
    if (raw.raw_image)
        return AnyNonZero(raw.raw_image, bytes / sizeof *raw.raw_image);
    if (raw.color4_image)
        return AnyNonZero(&raw.color4_image[0][0], bytes / sizeof(ushort));
    if (raw.color3_image)
        return AnyNonZero(&raw.color3_image[0][0], bytes / sizeof(ushort));
    if (raw.float_image)
        return AnyNonZero(raw.float_image, bytes / sizeof(float));
    if (raw.float3_image)
        return AnyNonZero(&raw.float3_image[0][0], bytes / sizeof(float));
    if (raw.float4_image)
        return AnyNonZero(&raw.float4_image[0][0], bytes / sizeof(float));
    return false;
}

} // namespace saraw
