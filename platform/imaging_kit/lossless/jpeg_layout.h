// The layout of a JPEG stream as a lossless rewrite needs it: the marker segments before the
// first scan, where the picture ends (its end-of-image marker), and how many scans it has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kit::lossless {

// The signatures that open the payloads of the metadata segments: EXIF's APP1 (EXIF 2.3
// 4.5.4), XMP's APP1 (XMP part 3, 1.1.3) and the multi-picture index's APP2 (CIPA DC-007 5.2).
constexpr std::string_view kExifSignature{"Exif\0\0", 6};
constexpr std::string_view kXmpSignature{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view kMpfSignature{"MPF\0", 4};
// Extended XMP's APP1 (XMP part 3, 1.1.3.1): the rest of a packet too large for one segment.
constexpr std::string_view kXmpExtensionSignature{"http://ns.adobe.com/xmp/extension/\0", 35};

// A marker segment's payload holds at most this many bytes: its 16-bit length counts itself.
constexpr size_t kMaxSegmentPayload = 65533;

struct Segment {
    uint8_t marker = 0;
    size_t offset = 0; // of the 0xFF of the marker
    size_t size = 0;   // marker, length field and payload
    size_t PayloadOffset() const { return offset + 4; }
    size_t PayloadSize() const { return size - 4; }
};

struct JpegLayout {
    std::vector<Segment> headers; // every segment before the first start of scan
    size_t end = 0;               // just after the end-of-image marker (or the data's end)
    size_t scans = 0;
};

// Walks the stream from its start-of-image marker: segment lengths are checked against the data
// (ITU T.81 B.1.1.4: a length counts itself), entropy-coded data is skipped to the next marker
// that is neither a stuffed byte nor a restart marker. Nothing when the data does not start with
// a start-of-image marker or a segment runs past the end; a stream that stops before its
// end-of-image marker ends at the data's end.
std::optional<JpegLayout> ReadLayout(std::span<const uint8_t> jpeg);

// What a frame header (SOFn, JPEG B.2.2) declares.
struct Frame {
    uint8_t precision = 0; // bits per sample: 8, or 12 and 16 in the extended and lossless modes
    uint32_t width = 0, height = 0;
};

// The first frame header among the segments before the first scan, or nothing.
std::optional<Frame> ReadFrame(const JpegLayout& layout, std::span<const uint8_t> jpeg);

// Where a new marker segment goes in an encoded file: after the start-of-image marker and the
// JFIF segment when that comes first, as JFIF 1.02 wants it.
size_t HeaderInsertionPoint(std::span<const uint8_t> jpeg);

// The first APPn segment (marker 0xE0 + n) whose payload starts with `signature`.
const Segment* FindApp(const JpegLayout& layout, std::span<const uint8_t> jpeg, uint8_t n,
                       std::string_view signature);

// Whether `segment` is an APPn segment whose payload starts with `signature`.
bool IsApp(const Segment& segment, std::span<const uint8_t> jpeg, uint8_t n,
           std::string_view signature);

// What the payload of `segment`, one that FindApp found, holds after its `signature`.
template <class Byte>
std::span<Byte> PayloadAfter(std::span<Byte> jpeg, const Segment& segment,
                             std::string_view signature) {
    return jpeg.subspan(segment.PayloadOffset() + signature.size(),
                        segment.PayloadSize() - signature.size());
}

} // namespace kit::lossless
