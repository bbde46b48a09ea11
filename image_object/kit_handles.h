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

} // namespace orvo
