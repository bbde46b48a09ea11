// giflib's decoder, closed on every path.
#pragma once

#include <memory>

#include <gif_lib.h>

namespace kit::libs {

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

} // namespace kit::libs
