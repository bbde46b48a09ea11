// Little CMS profiles and transforms, released on every path. A transform kept for later calls
// is shared by the calls that use it at once: a std::shared_ptr with LcmsTransformDeleter.
#pragma once

#include <memory>

#include <lcms2.h>

namespace kit::libs {

struct LcmsProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using LcmsProfile = std::unique_ptr<void, LcmsProfileCloser>;

struct LcmsTransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};

} // namespace kit::libs
