// libwebp's demuxer and animation decoder, deleted on every path.
#pragma once

#include <memory>

#include <webp/demux.h>

namespace kit::libs {

struct WebpDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
    void operator()(WebPAnimDecoder* dec) const { WebPAnimDecoderDelete(dec); }
};
using WebpDemuxer = std::unique_ptr<WebPDemuxer, WebpDeleter>;
using WebpAnimDecoder = std::unique_ptr<WebPAnimDecoder, WebpDeleter>;

} // namespace kit::libs
