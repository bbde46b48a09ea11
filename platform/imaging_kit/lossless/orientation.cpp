/*
 * Finds a JPEG's orientation by asking its first EXIF segment and then its first XMP segment. The
 * XMP side is a plain text search that yields byte positions, not an XML parse, so a caller can
 * read a digit or overwrite it in place.
 */
#include "platform/imaging_kit/lossless/orientation.h"

#include "platform/imaging_kit/lossless/tiff_block.h"

#include <algorithm>

namespace kit::lossless {

std::vector<size_t> XmpOrientationDigits(std::string_view packet) {
    std::vector<size_t> digits;
    for (const std::string_view form :
         {"tiff:Orientation=\"", "tiff:Orientation='", "<tiff:Orientation>"}) {
        for (size_t at = packet.find(form); at != std::string_view::npos;
             at = packet.find(form, at + 1)) {
            const size_t digit = at + form.size();
            // The byte after the digit must exist and not be a digit: "6" followed by a quote
            // counts, while 12 is refused at its 2.
            if (digit + 1 < packet.size() && packet[digit] >= '1' && packet[digit] <= '8' &&
                (packet[digit + 1] < '0' || packet[digit + 1] > '9'))
                digits.push_back(digit);
        }
    }
    return digits;
}

uint16_t JpegOrientation(const JpegLayout& layout, std::span<const uint8_t> jpeg) {
    if (const Segment* exif = FindApp(layout, jpeg, 1, kExifSignature)) {
        const auto facts = ReadExifFacts(PayloadAfter(jpeg, *exif, kExifSignature));
        // An EXIF value outside 1 to 8 does not end the search; XMP is asked next.
        if (facts && facts->orientation >= 1 && facts->orientation <= 8)
            return facts->orientation;
    }
    if (const Segment* xmp = FindApp(layout, jpeg, 1, kXmpSignature)) {
        const auto payload = PayloadAfter(jpeg, *xmp, kXmpSignature);
        const std::string_view packet(reinterpret_cast<const char*>(payload.data()),
                                      payload.size());
        const std::vector<size_t> digits = XmpOrientationDigits(packet);
        // Positions are grouped by spelling, not by place in the packet, so the smallest one is
        // the first in the text.
        if (!digits.empty())
            return static_cast<uint16_t>(packet[*std::min_element(digits.begin(), digits.end())] -
                                         '0');
    }
    return 0;
}

} // namespace kit::lossless
