/*
 * Searches the packet's raw bytes without parsing the XML, so a listed name inside a value or a
 * longer name also counts, and the caller then leaves the packet to exiv2.
 */
#include "platform/imaging_kit/metadata/xmp_properties.h"

#include <algorithm>

namespace kit::metadata {

bool XmpCarriedAsItStands(std::span<const uint8_t> packet) {
    const std::string_view text(reinterpret_cast<const char*>(packet.data()), packet.size());
    return text.find(kXmpThumbnailsName) == std::string_view::npos &&
           std::none_of(std::begin(kXmpSizeProperties), std::end(kXmpSizeProperties),
                        [&](const XmpSizeProperty& p) {
                            return text.find(p.name) != std::string_view::npos;
                        });
}

} // namespace kit::metadata
