// Owners of the imaging kit's file sources and of a RAW decoder session, so that a source is
// closed and the decoder shut down on every way out, a raised error included.
#pragma once

#include "image_object/imaging_kit.h"

namespace orvo {

class KitSource {
public:
    explicit KitSource(HISSRC source) : source_(source) {}
    ~KitSource() { Close(); }
    KitSource(const KitSource&) = delete;
    KitSource& operator=(const KitSource&) = delete;

    explicit operator bool() const { return source_ != nullptr; }
    HISSRC get() const { return source_; }

    void Close() {
        if (source_ != nullptr)
            _IS3CloseSource(source_);
        source_ = nullptr;
    }

private:
    HISSRC source_;
};

// The RAW decoder lives for one decode: initialised here, shut down by Exit or the destructor.
class RawDecoderSession {
public:
    RawDecoderSession() { _SARAW_Initialize(); }
    ~RawDecoderSession() { Exit(); }
    RawDecoderSession(const RawDecoderSession&) = delete;
    RawDecoderSession& operator=(const RawDecoderSession&) = delete;

    void Exit() {
        if (running_)
            _SARAW_Exit();
        running_ = false;
    }

private:
    bool running_ = true;
};

// The source's picture, whole (ForSize 0) or read for a longest side of ForSize; fit_width and
// fit_height receive the size of the whole picture, which a fit is computed from.
inline void* ReadPicture(HISSRC source, uint32_t ForSize, uint32_t& width, uint32_t& height,
                         uint32_t& fit_width, uint32_t& fit_height) {
    if (ForSize != 0)
        return _IS3ReadImageToRGBForSize(source, ForSize, &width, &height, &fit_width, &fit_height);
    void* rgb = _IS3ReadImageToRGB(source, &width, &height);
    fit_width = width;
    fit_height = height;
    return rgb;
}

} // namespace orvo
