// Byte builders for JPEG marker sections and TIFF/EXIF directories, for fixtures made in code.
// Header-only and standard library only, so that tests, fuzz seeds and tools can all use it.
//
//   auto payload = jpeg_builder::ExifPayload(jpeg_builder::Order::Big,
//       {jpeg_builder::Ascii(0x010F, "Maker")}, {jpeg_builder::Rational(0x829A, 1, 125)});
//   auto file = jpeg_builder::Cat({jpeg_builder::Soi(), jpeg_builder::App1(payload),
//       jpeg_builder::Sof(480, 640), jpeg_builder::Sos(), jpeg_builder::Eoi()});
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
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
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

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
inline Bytes Section(uint8_t marker, const Bytes& payload) {
    const size_t length = payload.size() + 2;
    if (length > 0xFFFF)
        throw std::length_error("a JPEG section holds at most 65533 payload bytes");
    Bytes out = {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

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
inline Bytes Sof(uint16_t height, uint16_t width, uint8_t components = 3, uint8_t marker = 0xC0) {
    Bytes p = {8,
               static_cast<uint8_t>(height >> 8),
               static_cast<uint8_t>(height),
               static_cast<uint8_t>(width >> 8),
               static_cast<uint8_t>(width),
               components};
    for (uint8_t c = 1; c <= components; ++c)
        p.insert(p.end(), {c, 0x11, 0});
    return Section(marker, p);
}

// A start-of-scan header for one component, followed by a few entropy-coded bytes.
inline Bytes Sos() {
    return Cat({Section(0xDA, {1, 1, 0, 0, 63, 0}), {0x12, 0x34, 0xFF, 0x00, 0x56}});
}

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
inline Entry MakeEntry(uint16_t tag, uint16_t type, uint32_t count) {
    Entry e;
    e.tag = tag;
    e.type = type;
    e.count = count;
    return e;
}

// An entry whose value is the given words, in the type's word size.
inline Entry Words(uint16_t tag, uint16_t type, uint32_t count, std::vector<uint64_t> words) {
    Entry e = MakeEntry(tag, type, count);
    e.words = std::move(words);
    return e;
}

// A text value: the characters and a terminating NUL (count includes it).
inline Entry Ascii(uint16_t tag, std::string_view s) {
    Bytes b = Text(s);
    b.push_back(0);
    Entry e = MakeEntry(tag, kAscii, static_cast<uint32_t>(b.size()));
    e.raw = std::move(b);
    return e;
}

// Unsigned or signed integers of the given integer type, one word per component.
inline Entry Numbers(uint16_t tag, uint16_t type, std::vector<uint64_t> values) {
    const auto n = static_cast<uint32_t>(values.size());
    return Words(tag, type, n, std::move(values));
}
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
inline Entry Float(uint16_t tag, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return Words(tag, kFloat, 1, {bits});
}
inline Entry Double(uint16_t tag, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return Words(tag, kDouble, 1, {bits});
}

// An entry of any type code and count whose value bytes are given as they stand (for bad types,
// counts that disagree with the bytes, and byte orders that disagree with the block's).
inline Entry Raw(uint16_t tag, uint16_t type, uint32_t count, Bytes bytes) {
    Entry e = MakeEntry(tag, type, count);
    e.raw = std::move(bytes);
    return e;
}

// An entry whose value field holds `offset`, as if its value of `count` components lay there.
inline Entry AtOffset(uint16_t tag, uint16_t type, uint32_t count, uint32_t offset) {
    Entry e = MakeEntry(tag, type, count);
    e.offsetField = offset;
    return e;
}

// A LONG entry whose value is the offset of directory `dir` of the same block (a sub-directory
// link such as 0x8769 or 0xA005).
inline Entry Link(uint16_t tag, int dir) {
    Entry e = MakeEntry(tag, kLong, 1);
    e.link = dir;
    return e;
}

inline size_t WordSize(uint16_t type) {
    switch (type) {
    case kShort:
    case kSShort:
        return 2;
    case kLong:
    case kSLong:
    case kRational:
    case kSRational:
    case kFloat:
        return 4;
    case kDouble:
        return 8;
    default:
        return 1;
    }
}

// A TIFF block: header, directories in the order added (each followed by its out-of-line values),
// then the blobs (thumbnails). Offsets are relative to the block's start, as in EXIF.
class Tiff {
public:
    explicit Tiff(Order order) : order_(order) {}

    // Adds a directory; returns its index for links. Its next-directory offset is 0 until set.
    int AddDirectory(std::vector<Entry> entries) {
        dirs_.push_back({std::move(entries), -1, 0});
        return static_cast<int>(dirs_.size()) - 1;
    }
    // Links directory `from` to `to` as its next directory (to may be `from` itself: a loop).
    void SetNext(int from, int to) { dirs_.at(from).next = to; }
    // Puts a raw number in the next-directory field of `from`.
    void SetNextOffset(int from, uint32_t offset) {
        dirs_.at(from).next = -1;
        dirs_.at(from).nextRaw = offset;
    }
    // Adds bytes after the directories (a thumbnail); returns their index for BlobOffset.
    int AddBlob(Bytes bytes) {
        blobs_.push_back(std::move(bytes));
        return static_cast<int>(blobs_.size()) - 1;
    }
    // A LONG entry whose value is the offset of blob `blob` in the finished block.
    static Entry BlobOffset(uint16_t tag, int blob) {
        Entry e = MakeEntry(tag, kLong, 1);
        e.link = kBlobLink - blob;
        return e;
    }
    // The first-directory offset written in the header (8 unless set).
    void SetFirstOffset(uint32_t offset) { firstOffset_ = offset; }

    // The whole block.
    Bytes Build() const {
        std::vector<uint32_t> dirAt, blobAt;
        uint32_t at = 8;
        for (const Dir& d : dirs_) {
            dirAt.push_back(at);
            at += static_cast<uint32_t>(2 + 12 * d.entries.size() + 4);
            for (const Entry& e : d.entries)
                if (const size_t n = ValueBytes(e).size(); n > 4 && !e.offsetField)
                    at += static_cast<uint32_t>(n + (n & 1));
        }
        for (const Bytes& b : blobs_) {
            blobAt.push_back(at);
            at += static_cast<uint32_t>(b.size());
        }

        Bytes out = order_ == Order::Little ? Bytes{'I', 'I'} : Bytes{'M', 'M'};
        Put(out, 42, 2);
        Put(out, firstOffset_, 4);
        for (size_t i = 0; i < dirs_.size(); ++i) {
            const Dir& d = dirs_[i];
            Bytes values;
            uint32_t valuesAt = dirAt[i] + static_cast<uint32_t>(2 + 12 * d.entries.size() + 4);
            Put(out, d.entries.size(), 2);
            for (const Entry& e : d.entries) {
                Put(out, e.tag, 2);
                Put(out, e.type, 2);
                Put(out, e.count, 4);
                Bytes v = ValueBytes(e, dirAt, blobAt);
                if (e.offsetField) {
                    Put(out, *e.offsetField, 4);
                } else if (v.size() > 4) {
                    Put(out, valuesAt + values.size(), 4);
                    values.insert(values.end(), v.begin(), v.end());
                    if (v.size() & 1)
                        values.push_back(0);
                } else {
                    v.resize(4, 0);
                    out.insert(out.end(), v.begin(), v.end());
                }
            }
            Put(out, d.next >= 0 ? dirAt.at(d.next) : d.nextRaw, 4);
            out.insert(out.end(), values.begin(), values.end());
        }
        for (const Bytes& b : blobs_)
            out.insert(out.end(), b.begin(), b.end());
        return out;
    }

private:
    static constexpr int kBlobLink = -2; // links at or below this name blob (kBlobLink - link)

    struct Dir {
        std::vector<Entry> entries;
        int next;
        uint32_t nextRaw;
    };

    void Put(Bytes& out, uint64_t v, size_t size) const {
        for (size_t i = 0; i < size; ++i) {
            const size_t shift = order_ == Order::Little ? i : size - 1 - i;
            out.push_back(static_cast<uint8_t>(v >> (8 * shift)));
        }
    }

    Bytes ValueBytes(const Entry& e, const std::vector<uint32_t>& dirAt = {},
                     const std::vector<uint32_t>& blobAt = {}) const {
        if (e.raw)
            return *e.raw;
        Bytes out;
        if (e.link >= 0)
            Put(out, dirAt.empty() ? 0 : dirAt.at(e.link), 4);
        else if (e.link <= kBlobLink)
            Put(out, blobAt.empty() ? 0 : blobAt.at(kBlobLink - e.link), 4);
        else
            for (uint64_t w : e.words)
                Put(out, w, WordSize(e.type));
        return out;
    }

    Order order_;
    uint32_t firstOffset_ = 8;
    std::vector<Dir> dirs_;
    std::vector<Bytes> blobs_;
};

// "Exif" and two zero bytes, then the TIFF block: the payload of an APP1 EXIF section.
inline Bytes ExifPayload(const Tiff& tiff) {
    return Cat({Text({"Exif\0\0", 6}), tiff.Build()});
}

// A complete APP1 "Exif" payload: IFD0 with the given entries and, when `exifEntries` is not
// empty, an EXIF sub-directory (linked by tag 0x8769, placed in tag order as cameras write it).
inline Bytes ExifPayload(Order order, std::vector<Entry> ifd0Entries,
                         std::vector<Entry> exifEntries = {}) {
    constexpr int kExifDir = 1; // added right after IFD0
    if (!exifEntries.empty()) {
        ifd0Entries.push_back(Link(0x8769, kExifDir));
        std::stable_sort(ifd0Entries.begin(), ifd0Entries.end(),
                         [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    }
    Tiff tiff(order);
    tiff.AddDirectory(std::move(ifd0Entries));
    if (!exifEntries.empty())
        tiff.AddDirectory(std::move(exifEntries));
    return ExifPayload(tiff);
}

} // namespace jpeg_builder
