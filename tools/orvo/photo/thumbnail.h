// The thumbnail road: a picture loaded for its size, made ready as its options say and fitted,
// for `orvo thumbs` and every other front end that makes thumbnails.
#pragma once

#include "photo/image_session.h"
#include "photo/output_format.h"
#include "photo/photo_options.h"

#include <cstdint>
#include <string>

namespace orvo {

struct ThumbnailOptions {
    int32_t fit = 0; // the longer side; a smaller picture keeps its size
    const IS3OutputFormat* format = FormatOfWord("jpg");
    bool full_decode = false; // decode every pixel first instead of reading what `fit` needs
    PhotoOptions photo{"thumbs", true};
};

// Loads `file` into `image` as its thumbnail, ready to be saved in `options.format`; "" when
// ready, else the reason.
std::string ReadyThumbnail(ImageSession& image, const std::string& file,
                           const ThumbnailOptions& options);

} // namespace orvo
