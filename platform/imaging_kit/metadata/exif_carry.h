// A JPEG file's EXIF block (the TIFF structure of its APP1 segment) carried into a picture made
// from it by rewriting its directories, never its values: every value keeps its offset, so a
// maker note, whose own offsets may point anywhere in the block, stays whole byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kit::metadata {

// The block for a picture of `width` x `height` pixels stored in `orientation`:
// - the first directory keeps the tags that are carried (carried_tags.h) and the orientation
//   given (an absent orientation stays absent when it is 1);
// - the EXIF sub-directory gives the new pixel dimensions;
// - the directories after the first (the thumbnail, which shows the picture before its changes)
//   are unlinked, and the thumbnail's picture is cut off when it ends the block after all that
//   the block keeps.
// A directory that grows is written anew at the block's end. Nothing when the block has no valid
// header, first directory or EXIF sub-directory, when its directories overlap, or when the result
// would not fit an APP1 segment. A sub-directory that lacks the pixel dimensions gets them only
// when they fit: a segment that a camera filled (with its maker note) is carried without them.
struct CarriedExif {
    std::vector<uint8_t> block;
    bool sizes_left_out = false; // the pixel dimensions were not added, for want of room
};
std::optional<CarriedExif> CarriedExifBlock(std::span<const uint8_t> tiff, uint32_t width,
                                            uint32_t height, uint32_t orientation);

} // namespace kit::metadata
