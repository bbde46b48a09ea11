// Byte builders for JPEG marker sections and TIFF/EXIF directories, for pictures made in code.
// Standard library only, so that tests, fuzz seeds and tools can all use it.
//
//   auto payload = jpeg_builder::ExifPayload(jpeg_builder::Order::Big,
//       {jpeg_builder::Ascii(0x010F, "Maker")}, {jpeg_builder::Rational(0x829A, 1, 125)});
//   auto file = jpeg_builder::Cat({jpeg_builder::Soi(), jpeg_builder::App1(payload),
//       jpeg_builder::Sof(480, 640), jpeg_builder::Sos(), jpeg_builder::Eoi()});
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace jpeg_builder {

using Bytes = std::vector<uint8_t>;

// TIFF field types (TIFF 6.0 section 2).
enum Type : uint16_t {
    kByte = 1,
    kAscii = 2,
    kShort = 3,
    kLong = 4,
    kRational = 5,
    kSByte = 6,
    kUndefined = 7,
    kSShort = 8,
    kSLong = 9,
    kSRational = 10,
    kFloat = 11,
    kDouble = 12,
};

enum class Order { Little, Big };

// Concatenation of byte strings.
Bytes Cat(std::initializer_list<Bytes> parts);

// The bytes of a text, without a terminating NUL.
inline Bytes Text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// ---- JPEG sections (ITU T.81 B.1.1) ----

// The start-of-image marker FF D8.
inline Bytes Soi() {
    return {0xFF, 0xD8};
}

// A bare end-of-image marker FF D9, as files end (it carries no length).
inline Bytes Eoi() {
    return {0xFF, 0xD9};
}

// A marker section: FF, the marker, a big-endian length that counts itself, then the payload.
// Throws std::length_error for a payload of more than 65533 bytes.
Bytes Section(uint8_t marker, const Bytes& payload);

// An APPn section (n 0 to 15) with the given payload.
inline Bytes App(int n, const Bytes& payload) {
    return Section(static_cast<uint8_t>(0xE0 + n), payload);
}

// An APP0 "JFIF" section of version 1.01, no density, no thumbnail.
inline Bytes App0Jfif() {
    return App(0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
}

// An APP1 section carrying `payload` (for EXIF: ExifPayload or "Exif\0\0" + a TIFF block).
inline Bytes App1(const Bytes& payload) {
    return App(1, payload);
}

// A comment section (FE) holding the given bytes as they stand.
inline Bytes Com(std::string_view text) {
    return Section(0xFE, Text(text));
}

// A frame header (SOFn) of 8-bit samples with `components` components, each 1x1 sampled.
Bytes Sof(uint16_t height, uint16_t width, uint8_t components = 3, uint8_t marker = 0xC0);

// A start-of-scan header for one component, followed by a few entropy-coded bytes.
Bytes Sos();

// ---- TIFF / EXIF directories (TIFF 6.0 section 2, EXIF 2.3 section 4.6) ----

// One directory entry. `words` are its components in the type's word size (a rational is two
// 32-bit words), written in the block's byte order; `raw`, when set, is written as it stands.
// `link` makes the value the offset of another directory of the block, `offsetField` puts a
// given number in the value field whatever the value's size (to point a value anywhere).
struct Entry {
    uint16_t tag = 0;
    uint16_t type = kLong;
    uint32_t count = 0;
    std::vector<uint64_t> words;
    std::optional<Bytes> raw;
    int link = -1;
    std::optional<uint32_t> offsetField;
};

// An entry of the given tag, type and count, with no value yet.
Entry MakeEntry(uint16_t tag, uint16_t type, uint32_t count);

// An entry whose value is the given words, in the type's word size.
Entry Words(uint16_t tag, uint16_t type, uint32_t count, std::vector<uint64_t> words);

// A text value: the characters and a terminating NUL (count includes it).
Entry Ascii(uint16_t tag, std::string_view s);

// Unsigned or signed integers of the given integer type, one word per component.
Entry Numbers(uint16_t tag, uint16_t type, std::vector<uint64_t> values);
inline Entry Byte(uint16_t tag, uint8_t v) {
    return Numbers(tag, kByte, {v});
}
inline Entry Short(uint16_t tag, uint16_t v) {
    return Numbers(tag, kShort, {v});
}
inline Entry Long(uint16_t tag, uint32_t v) {
    return Numbers(tag, kLong, {v});
}
inline Entry SByte(uint16_t tag, int8_t v) {
    return Numbers(tag, kSByte, {uint8_t(v)});
}
inline Entry SShort(uint16_t tag, int16_t v) {
    return Numbers(tag, kSShort, {uint16_t(v)});
}
inline Entry SLong(uint16_t tag, int32_t v) {
    return Numbers(tag, kSLong, {uint32_t(v)});
}

// A RATIONAL (unsigned) or SRATIONAL numerator / denominator.
inline Entry Rational(uint16_t tag, uint32_t num, uint32_t den) {
    return Words(tag, kRational, 1, {num, den});
}
inline Entry SRational(uint16_t tag, int32_t num, int32_t den) {
    return Words(tag, kSRational, 1, {uint32_t(num), uint32_t(den)});
}

// A FLOAT or DOUBLE, written in the block's byte order as TIFF writers do.
Entry Float(uint16_t tag, float v);
Entry Double(uint16_t tag, double v);

// An entry of any type code and count whose value bytes are given as they stand (for bad types,
// counts that disagree with the bytes, and byte orders that disagree with the block's).
Entry Raw(uint16_t tag, uint16_t type, uint32_t count, Bytes bytes);

// An entry whose value field holds `offset`, as if its value of `count` components lay there.
Entry AtOffset(uint16_t tag, uint16_t type, uint32_t count, uint32_t offset);

// A LONG entry whose value is the offset of directory `dir` of the same block (a sub-directory
// link such as 0x8769 or 0xA005).
Entry Link(uint16_t tag, int dir);

// The size of one word of a field of `type`: 1 for BYTE, ASCII, UNDEFINED and unknown types.
size_t WordSize(uint16_t type);

// A TIFF block: header, directories in the order added (each followed by its out-of-line values),
// then the blobs (thumbnails). Offsets are relative to the block's start, as in EXIF.
class Tiff {
public:
    explicit Tiff(Order order) : order_(order) {}

    // Adds a directory; returns its index for links. Its next-directory offset is 0 until set.
    int AddDirectory(std::vector<Entry> entries);
    // Links directory `from` to `to` as its next directory (to may be `from` itself: a loop).
    void SetNext(int from, int to) { dirs_.at(from).next = to; }
    // Puts a raw number in the next-directory field of `from`.
    void SetNextOffset(int from, uint32_t offset);
    // Adds bytes after the directories (a thumbnail); returns their index for BlobOffset.
    int AddBlob(Bytes bytes);
    // A LONG entry whose value is the offset of blob `blob` in the finished block.
    static Entry BlobOffset(uint16_t tag, int blob);
    // The first-directory offset written in the header (8 unless set).
    void SetFirstOffset(uint32_t offset) { firstOffset_ = offset; }

    // The whole block.
    Bytes Build() const;

private:
    static constexpr int kBlobLink = -2; // links at or below this name blob (kBlobLink - link)

    struct Dir {
        std::vector<Entry> entries;
        int next;
        uint32_t nextRaw;
    };

    void Put(Bytes& out, uint64_t v, size_t size) const;
    Bytes ValueBytes(const Entry& e, const std::vector<uint32_t>& dirAt = {},
                     const std::vector<uint32_t>& blobAt = {}) const;

    Order order_;
    uint32_t firstOffset_ = 8;
    std::vector<Dir> dirs_;
    std::vector<Bytes> blobs_;
};

// "Exif" and two zero bytes, then the TIFF block: the payload of an APP1 EXIF section.
Bytes ExifPayload(const Tiff& tiff);

// A complete APP1 "Exif" payload: IFD0 with the given entries and, when `exifEntries` is not
// empty, an EXIF sub-directory (linked by tag 0x8769, placed in tag order as cameras write it).
Bytes ExifPayload(Order order, std::vector<Entry> ifd0Entries, std::vector<Entry> exifEntries = {});

} // namespace jpeg_builder
