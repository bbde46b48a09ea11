// The pixel limit and RAW thread cap of one COVImage, put on the calling thread for the length of
// one of its calls (the kit and the RAW decoder take both per thread), and the thread's own put
// back after it. An object that has neither leaves the thread's alone.
#pragma once

#include "image_object/imaging_kit.h"

#include <cstdint>

namespace orvo {

class ObjectLimits {
public:
    ObjectLimits(uint64_t max_pixels, int32_t raw_threads)
        : max_pixels_(max_pixels), raw_threads_(raw_threads) {
        if (max_pixels_ != 0)
            previous_pixels_ = _IS3SetThreadMaxPixels(max_pixels_);
        if (raw_threads_ != 0)
            previous_threads_ = _SARAW_SetThreadCap(raw_threads_);
    }
    ~ObjectLimits() {
        if (max_pixels_ != 0)
            _IS3SetThreadMaxPixels(previous_pixels_);
        if (raw_threads_ != 0)
            _SARAW_SetThreadCap(previous_threads_);
    }
    ObjectLimits(const ObjectLimits&) = delete;
    ObjectLimits& operator=(const ObjectLimits&) = delete;

private:
    uint64_t max_pixels_;
    int32_t raw_threads_;
    uint64_t previous_pixels_ = 0;
    int previous_threads_ = 0;
};

} // namespace orvo
