// The size of a picture made for a box: fitted inside it, or covering it and cropped to it.
#pragma once

#include "photo/photo_options.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvo {

// "--fit N" (a box of N x N: N on the longer side), "--fit WxH" or "--fill WxH".
struct BoxSize {
    enum class Kind { Fit, Fill } kind = Kind::Fit;
    uint32_t width = 0, height = 0;
    bool square_fit = false; // given as --fit N

    // The option's text without the option: "256", "1920x1080"; "fill-256x256".
    std::string Name() const;
    bool operator==(const BoxSize&) const = default;
};

// Adds the boxes of `text` ("N", "WxH", or a list of them apart by commas) given with `option`
// (--fit or --fill, by `kind`) to `sizes`, leaving out those it holds already. Throws
// UsageError for a text that is no such list.
void ParseBoxSizes(const std::string& text, const char* option, BoxSize::Kind kind,
                   std::vector<BoxSize>& sizes);

// The picture of `width` x `height` scaled (each side rounded to the nearest pixel, at least
// one) and cropped at its centre: scaled_* is the whole picture scaled, crop_* the part kept
// (the scaled size itself for a fit).
struct OutputSize {
    uint32_t scaled_width = 0, scaled_height = 0;
    uint32_t crop_width = 0, crop_height = 0;
};

// A fit scales the picture to the largest size inside the box (the longer side of --fit N
// exactly N); a fill to the smallest that covers it, and crops the middle. With `enlarge` false
// a picture is never scaled up: a fit leaves a picture inside the box as it is, and a fill that
// would scale it up keeps its size and crops what passes the box.
OutputSize SizeFor(const BoxSize& box, uint32_t width, uint32_t height, bool enlarge);

// ReadyPicture for a picture read at a reduced size: `full_width` x `full_height`, the size of
// the picture the file holds as it is stored, becomes the size it takes as the picture is turned
// upright (sides swapped by a quarter turn), so that a size computed from it fits the picture.
// The colours are left to ReadyColours, which the caller runs before or after its resize.
bool PrepareSizedPicture(COVImage& image, const PhotoOptions& options, uint32_t& full_width,
                         uint32_t& full_height, std::string& reason);

} // namespace orvo
