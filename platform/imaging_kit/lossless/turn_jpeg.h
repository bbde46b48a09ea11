// One JPEG file turned losslessly with what it carries: the EXIF orientation made 1 when asked,
// the EXIF thumbnail turned the same way (or removed when it cannot be), the pixel dimensions
// made true, and everything after the end-of-image marker kept: the pictures of an MP index
// (multi-picture format) turned the same way with their sizes and offsets made true for the new
// file, any other trailer copied unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kit::lossless {

struct TurnRequest {
    uint32_t code = 0;               // the kit's transform code, 0 to 7
    bool follow_orientation = false; // `code` applies to the picture as shown; the tag becomes 1
    bool perfect = false;            // refuse instead of trimming partial edge blocks
};

struct TurnedJpeg {
    std::vector<uint8_t> main;                  // the turned picture, to its end-of-image marker
    std::vector<std::span<const uint8_t>> rest; // what follows, in order
    std::vector<std::vector<uint8_t>> storage;  // owns the turned pictures that `rest` shows
    uint16_t orientation = 0;                   // the stored orientation read (0: none)
    uint32_t applied = 0;                       // the transform applied to the stored picture
    uint32_t trimmed_columns = 0, trimmed_rows = 0;
};

// Returns IS3_ERR_OK or the kit's error code. `jpeg` must outlive `out` (the trailer is shown,
// not copied).
uint32_t TurnJpeg(std::span<const uint8_t> jpeg, const TurnRequest& request, TurnedJpeg& out);

} // namespace kit::lossless
