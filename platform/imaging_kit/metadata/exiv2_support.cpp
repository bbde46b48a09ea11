#include "platform/imaging_kit/metadata/exiv2_support.h"

#include <climits>
#include <mutex>

namespace kit::metadata {

std::unique_lock<std::recursive_mutex> LockExiv2() {
    static std::recursive_mutex mutex;
    static bool set_up = false; // under the lock
    std::unique_lock<std::recursive_mutex> lock(mutex);
    if (!set_up) {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::enableBMFF(true);
        Exiv2::XmpParser::initialize();
        set_up = true;
    }
    return lock;
}

Exiv2::Image::AutoPtr OpenExiv2(std::span<const uint8_t> file) {
    if (file.empty() || file.size() > LONG_MAX)
        return Exiv2::Image::AutoPtr();
    auto image = Exiv2::ImageFactory::open(file.data(), static_cast<long>(file.size()));
    if (image.get() != nullptr)
        image->readMetadata();
    return image;
}

} // namespace kit::metadata
