// The thumbnail road: a picture loaded once for the largest of its sizes, made ready as its
// options say, and each size scaled and cropped in turn, for `orvo thumbs` and every other front
// end that makes thumbnails.
#pragma once

#include "photo/image_session.h"
#include "photo/output_format.h"
#include "photo/output_size.h"
#include "photo/photo_options.h"

#include <functional>
#include <string>
#include <vector>

namespace orvo {

struct ThumbnailOptions {
    std::vector<BoxSize> sizes;
    const IS3OutputFormat* format = FormatOfWord("jpg");
    OutputOptions output{85}; // quality and chroma sampling
    bool full_decode = false; // decode every pixel first instead of reading what the sizes need
    PhotoOptions photo{"thumbs", true};
};

// Everything that shapes the thumbnail of `size` beside its picture, as an output index records
// it: two runs whose texts are equal make equal thumbnails. A RAW file's also holds the
// decoder's settings of `cfg`.
std::string ThumbnailOptionsText(const ThumbnailOptions& options, const BoxSize& size, bool raw,
                                 const ConfigManager& cfg);

// Has the picture of `image`, ready at one size, saved: "" when saved, else the reason.
using SaveThumbnail = std::function<std::string(size_t size_index, COVImage& image)>;

// Loads `file` into `image` once and hands each size s of `options.sizes` whose `make[s]` is
// true, in order, to `save`; "" when every one was saved, else the first reason (a load's, a
// resize's or a save's).
std::string MakeThumbnails(ImageSession& image, const std::string& file,
                           const ThumbnailOptions& options, const std::vector<bool>& make,
                           const SaveThumbnail& save);

// Keeps the memory that thumbnails free for the next ones, for a process that makes thumbnails
// one after another on several threads.
void KeepFreedMemory();

} // namespace orvo
