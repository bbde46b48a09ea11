/*
 * Splits a JPEG stream into marker segments and answers questions about them. ReadLayout checks
 * each length once and records offsets, which ReadFrame and FindApp then use without checking them
 * against the data again. Callers must therefore pass those two the same bytes the layout was read
 * from.
 */
#include "platform/imaging_kit/lossless/jpeg_layout.h"

#include <algorithm>
#include <cstring>

namespace kit::lossless {

namespace {

constexpr uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA;

bool IsStandalone(uint8_t marker) {
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); // TEM, RSTn
}

} // namespace

std::optional<JpegLayout> ReadLayout(std::span<const uint8_t> jpeg) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != kSoi)
        return std::nullopt;
    JpegLayout layout;
    size_t i = 2;
    bool in_scan = false;
    while (i + 1 < jpeg.size()) {
        if (jpeg[i] != 0xFF) {
            if (!in_scan)
                return std::nullopt; // garbage between segments
            ++i;                     // entropy-coded data
            continue;
        }
        const uint8_t marker = jpeg[i + 1];
        // Steps one byte only, since the second 0xFF may itself begin the marker.
        if (marker == 0xFF) { // a fill byte
            ++i;
            continue;
        }
        // These have no length field; reading one would take the bytes that follow for a size.
        if (marker == 0x00 || IsStandalone(marker)) {
            i += 2;
            continue;
        }
        if (marker == kEoi) {
            layout.end = i + 2;
            return layout;
        }
        if (i + 4 > jpeg.size())
            return std::nullopt;
        // The length counts its own two bytes but not the marker. With 00 10 it is 16: 14 bytes of
        // payload, a recorded size of 18, and i moves on by 18.
        const size_t length = size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
        if (length < 2 || length > jpeg.size() - i - 2)
            return std::nullopt;
        if (marker == kSos) {
            ++layout.scans;
            // Stays set to the end, so tables between later scans are stepped over by length but
            // not listed as headers.
            in_scan = true;
        } else if (!in_scan) {
            layout.headers.push_back({marker, i, length + 2});
        }
        i += 2 + length;
    }
    layout.end = jpeg.size();
    return layout;
}

std::optional<Frame> ReadFrame(const JpegLayout& layout, std::span<const uint8_t> jpeg) {
    for (const Segment& s : layout.headers) {
        // SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC).
        const bool frame = s.marker >= 0xC0 && s.marker <= 0xCF && s.marker != 0xC4 &&
                           s.marker != 0xC8 && s.marker != 0xCC;
        if (!frame || s.PayloadSize() < 5)
            continue;
        const uint8_t* p = jpeg.data() + s.PayloadOffset();
        // The payload holds precision, height, then width: 08 04 38 07 80 gives 8 bits, 1920 wide
        // and 1080 high.
        return Frame{p[0], uint32_t{p[3]} << 8 | p[4], uint32_t{p[1]} << 8 | p[2]};
    }
    return std::nullopt;
}

size_t HeaderInsertionPoint(std::span<const uint8_t> jpeg) {
    // A first APP0 of length 16 gives 4 + 16 = 20, just past it; the result is capped at the
    // data's size.
    if (jpeg.size() >= 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0)
        return std::min(jpeg.size(), 4 + (size_t{jpeg[4]} << 8 | jpeg[5]));
    return std::min<size_t>(jpeg.size(), 2);
}

bool IsApp(const Segment& s, std::span<const uint8_t> jpeg, uint8_t n, std::string_view signature) {
    return s.marker == 0xE0 + n && s.PayloadSize() >= signature.size() &&
           std::memcmp(jpeg.data() + s.PayloadOffset(), signature.data(), signature.size()) == 0;
}

// The result points into layout.headers, so it lasts only as long as that vector is unchanged.
const Segment* FindApp(const JpegLayout& layout, std::span<const uint8_t> jpeg, uint8_t n,
                       std::string_view signature) {
    for (const Segment& s : layout.headers) {
        if (IsApp(s, jpeg, n, signature))
            return &s;
    }
    return nullptr;
}

} // namespace kit::lossless
