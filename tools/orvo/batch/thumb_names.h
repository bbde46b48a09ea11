// The names of a batch's thumbnails.
#pragma once

#include <string>
#include <vector>

namespace orvo {

// One distinct name in `dir` for each picture, in order: NAME`ext`, or the first of NAME-2`ext`,
// NAME-3`ext`... that no earlier picture took and that is none of the pictures themselves
// (under any name: a link to a picture is that picture). Made before any worker starts, so that
// no two writers ever share a name and no thumbnail replaces a picture of the batch.
std::vector<std::string> ThumbnailNames(const std::vector<std::string>& pictures,
                                        const std::string& dir, const std::string& ext);

} // namespace orvo
