// What makes LibRaw's "success" a camera's raw picture. LibRaw opens some ordinary pictures (a
// grey TIFF with a camera's Make tag) as if they were sensor data, and reads past the end of a
// file whose image data was stripped, "succeeding" with a black or noisy picture. These checks
// refuse both, and refuse declared sizes beyond the decoder's limits before anything is allocated.
#pragma once

#include "platform/raw_decoder/raw_processor.h"

#include <cstdint>

namespace saraw {

// The first bytes of the file, read before LibRaw looks at it.
struct FileFacts {
    uint8_t magic[4] = {};
    int64_t size = 0;
};

// Why a file is not decoded: a SARAW_ERR_ code and its text; code 0 when nothing is refused.
struct Refusal {
    uint32_t code = 0;
    const char* why = "";
    explicit operator bool() const { return code != 0; }
};

// After the file was opened: nothing when its data is a sensor mosaic or linear raw data that
// LibRaw knows how to unpack and its declared sizes are within the limits; otherwise why not.
Refusal RefuseAfterOpen(const RawProcessor& raw, const FileFacts& file);

// After unpacking: nothing when something was unpacked from the file's own bytes.
Refusal RefuseAfterUnpack(const RawProcessor& raw, uint64_t bytes_missing);

// The most memory one decoding may hold for LibRaw's buffers, in MiB.
constexpr unsigned kMemoryCapMiB = 2048;

} // namespace saraw
