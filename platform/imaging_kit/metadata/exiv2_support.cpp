/*
 * Guards exiv2's process-wide state with one lock, and opens images and reads their XMP
 * orientation. The first taking of the lock also sets the library up, so it has to come before the
 * other calls here. Failures while reading metadata leave as exiv2's exceptions; a null image
 * means an unrecognised or video format, or an unusable size.
 */
#include "platform/imaging_kit/metadata/exiv2_support.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <mutex>

namespace kit::metadata {

namespace {

// exiv2's image types of its video readers, as riffvideo.hpp, matroskavideo.hpp,
// quicktimevideo.hpp and asfvideo.hpp declare them (those headers need exiv2's internal ones).
constexpr int kVideoTypes[] = {20, 21, 22, 24};

bool IsVideo(int type) {
    return std::find(std::begin(kVideoTypes), std::end(kVideoTypes), type) != std::end(kVideoTypes);
}

} // namespace

std::unique_lock<std::recursive_mutex> LockExiv2() {
    static std::recursive_mutex mutex;
    static bool set_up = false; // under the lock
    std::unique_lock<std::recursive_mutex> lock(mutex);
    // Set last, so that a setup step that throws is tried again by the next caller.
    if (!set_up) {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::enableBMFF(true);
        Exiv2::XmpParser::initialize();
        set_up = true;
    }
    return lock;
}

Exiv2::Image::AutoPtr OpenExiv2(Exiv2::BasicIo::AutoPtr io) {
    auto image = Exiv2::ImageFactory::open(io);
    if (image.get() == nullptr || IsVideo(image->imageType()))
        return Exiv2::Image::AutoPtr();
    image->readMetadata();
    return image;
}

// MemIo refers to the bytes without copying them, so `file` must outlive the image.
Exiv2::Image::AutoPtr OpenExiv2(std::span<const uint8_t> file) {
    if (file.empty() || file.size() > LONG_MAX)
        return Exiv2::Image::AutoPtr();
    return OpenExiv2(
        Exiv2::BasicIo::AutoPtr(new Exiv2::MemIo(file.data(), static_cast<long>(file.size()))));
}

// Gives 0 for an absent, empty or out-of-range value: 6 stays 6, 9 becomes 0.
uint32_t XmpOrientation(const Exiv2::XmpData& xmp) {
    const auto it = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
    if (it == xmp.end() || it->count() == 0)
        return 0;
    const long code = it->toLong();
    return code >= 1 && code <= 8 ? static_cast<uint32_t>(code) : 0;
}

} // namespace kit::metadata
