// The size that a fit of a picture's longer side to a length gives, as ResizeImage computes it.
#pragma once

#include <algorithm>
#include <cstdint>

namespace orvo {

// width x height scaled so that its longer side is max_size, or max_size - 1 where the double
// products fall just short of a whole number, and a side scaled below `min_side` pixels given
// `min_side` (1 keeps a picture of 1000 x 10 fitted to 64 at 64 x 1, where the truncation leaves
// no picture); false for a max_size below 1, an empty picture, or a side scaled to nothing.
inline bool FitSize(uint32_t width, uint32_t height, int32_t max_size, uint32_t min_side,
                    uint32_t& new_width, uint32_t& new_height) {
    if (max_size <= 0 || width == 0 || height == 0)
        return false;
    // The order of these double operations fixes the result: 3456 x 2304 to 800 gives
    // 799.9999999999999 and so 799 x 533.
    const uint32_t longer = width > height ? width : height;
    const double scale = static_cast<double>(longer) / static_cast<double>(max_size);
    const double factor = 1.0 / scale;
    new_width = std::max(min_side, static_cast<uint32_t>(static_cast<double>(width) * factor));
    new_height = std::max(min_side, static_cast<uint32_t>(static_cast<double>(height) * factor));
    return new_width != 0 && new_height != 0;
}

} // namespace orvo
