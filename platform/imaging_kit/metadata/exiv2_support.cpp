#include "platform/imaging_kit/metadata/exiv2_support.h"

#include <climits>
#include <mutex>

namespace kit::metadata {

void SetUpExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::enableBMFF(true);
        Exiv2::XmpParser::initialize();
    });
}

Exiv2::Image::AutoPtr OpenExiv2(std::span<const uint8_t> file) {
    SetUpExiv2();
    if (file.empty() || file.size() > LONG_MAX)
        return Exiv2::Image::AutoPtr();
    auto image = Exiv2::ImageFactory::open(file.data(), static_cast<long>(file.size()));
    if (image.get() != nullptr)
        image->readMetadata();
    return image;
}

} // namespace kit::metadata
