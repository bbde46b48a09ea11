// libwebp's demuxer, animation decoder, muxer and encoded buffers, deleted on every path.
#pragma once

#include <cstdint>
#include <memory>

#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace kit::libs {

// One deleter serves all four handle types: the pointer's type selects the matching libwebp
// release call. WebpBytes must hold only buffers that libwebp allocated, because WebPFree releases
// them. A unique_ptr holding null skips the call altogether.
struct WebpDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
    void operator()(WebPAnimDecoder* dec) const { WebPAnimDecoderDelete(dec); }
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
    void operator()(uint8_t* encoded) const { WebPFree(encoded); }
};
using WebpDemuxer = std::unique_ptr<WebPDemuxer, WebpDeleter>;
using WebpAnimDecoder = std::unique_ptr<WebPAnimDecoder, WebpDeleter>;
using WebpMux = std::unique_ptr<WebPMux, WebpDeleter>;
using WebpBytes = std::unique_ptr<uint8_t, WebpDeleter>;

} // namespace kit::libs
