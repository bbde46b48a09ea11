// libjpeg-turbo's TurboJPEG handles and buffers, released on every path.
#pragma once

#include <memory>

#include <turbojpeg.h>

namespace kit::libs {

struct TjHandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjHandleDeleter>;

struct TjBufferDeleter {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
using TjBuffer = std::unique_ptr<unsigned char, TjBufferDeleter>;

} // namespace kit::libs
