// DecodeExif over arbitrary bytes, read from memory through a standard-library stream. The
// record's texts and the thumbnail are read back so that the sanitizers see any byte out of
// place.
#include "exif_reader/exif.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kMaxInput = 1 << 20;

volatile unsigned sink;

} // namespace

// Only libFuzzer calls this: its runs would print the scanner's two messages for every input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kMaxInput)
        return 0;
    FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (stream == nullptr)
        return 0;
    // Both rules over every input: the strict ones and those of files as cameras write them.
    for (const bool asCamerasWrite : {false, true}) {
        std::rewind(stream);
        Cexif reader;
        reader.ReadAsCamerasWrite = asCamerasWrite;
        reader.DecodeExif(stream);
        const tag_ExifInfo& info = *reader.Info;
        unsigned sum = static_cast<unsigned>(
            std::strlen(info.CameraMake) + std::strlen(info.CameraModel) +
            std::strlen(info.DateTimeOriginal) + std::strlen(info.ExifVersion) +
            std::strlen(info.Comment) + std::strlen(reader.LastError));
        for (uint32_t i = 0; i < info.ThumbnailLength; ++i)
            sum += info.ThumbnailData[i];
        sink = sum;
    }
    std::fclose(stream);
    return 0;
}
