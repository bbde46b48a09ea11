/*
 * Assembles JPEG marker sections and TIFF blocks as plain byte vectors. The entry helpers only
 * record a value, as words, raw bytes, a link or a forced offset; Tiff::Build serialises them. It
 * walks the directories and blobs once to fix their offsets, then again in the same order to write
 * them, and both walks size values through ValueBytes, so their layout rules must stay in step.
 * Links name directories and blobs by index, so one may be recorded before its target is added.
 */
#include "fixture_builders/jpeg_builder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace jpeg_builder {

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Section(uint8_t marker, const Bytes& payload) {
    const size_t length = payload.size() + 2;
    if (length > 0xFFFF)
        throw std::length_error("a JPEG section holds at most 65533 payload bytes");
    // The length counts its own two bytes but not the marker: a 14-byte payload gives 16, written
    // 00 10.
    Bytes out = {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes Sof(uint16_t height, uint16_t width, uint8_t components, uint8_t marker) {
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

Bytes Sos() {
    // FF 00 inside the scan data is a stuffed FF data byte, not a marker, so a reader has to step
    // over it.
    return Cat({Section(0xDA, {1, 1, 0, 0, 63, 0}), {0x12, 0x34, 0xFF, 0x00, 0x56}});
}

Entry MakeEntry(uint16_t tag, uint16_t type, uint32_t count) {
    Entry e;
    e.tag = tag;
    e.type = type;
    e.count = count;
    return e;
}

Entry Words(uint16_t tag, uint16_t type, uint32_t count, std::vector<uint64_t> words) {
    Entry e = MakeEntry(tag, type, count);
    e.words = std::move(words);
    return e;
}

Entry Ascii(uint16_t tag, std::string_view s) {
    Bytes b = Text(s);
    b.push_back(0);
    Entry e = MakeEntry(tag, kAscii, static_cast<uint32_t>(b.size()));
    e.raw = std::move(b);
    return e;
}

Entry Numbers(uint16_t tag, uint16_t type, std::vector<uint64_t> values) {
    // Taken before the call because the move may empty `values` before another argument is
    // evaluated.
    const auto n = static_cast<uint32_t>(values.size());
    return Words(tag, type, n, std::move(values));
}

Entry Float(uint16_t tag, float v) {
    uint32_t bits;
    // The bit pattern travels as an integer, so Put can order its bytes like those of any other
    // word.
    std::memcpy(&bits, &v, 4);
    return Words(tag, kFloat, 1, {bits});
}

Entry Double(uint16_t tag, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return Words(tag, kDouble, 1, {bits});
}

Entry Raw(uint16_t tag, uint16_t type, uint32_t count, Bytes bytes) {
    Entry e = MakeEntry(tag, type, count);
    e.raw = std::move(bytes);
    return e;
}

Entry AtOffset(uint16_t tag, uint16_t type, uint32_t count, uint32_t offset) {
    Entry e = MakeEntry(tag, type, count);
    e.offsetField = offset;
    return e;
}

Entry Link(uint16_t tag, int dir) {
    Entry e = MakeEntry(tag, kLong, 1);
    e.link = dir;
    return e;
}

size_t WordSize(uint16_t type) {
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

int Tiff::AddDirectory(std::vector<Entry> entries) {
    dirs_.push_back({std::move(entries), -1, 0});
    return static_cast<int>(dirs_.size()) - 1;
}

void Tiff::SetNextOffset(int from, uint32_t offset) {
    // Build looks at `next` first and uses `nextRaw` only while it is negative, so the later of
    // SetNext and SetNextOffset wins.
    dirs_.at(from).next = -1;
    dirs_.at(from).nextRaw = offset;
}

int Tiff::AddBlob(Bytes bytes) {
    blobs_.push_back(std::move(bytes));
    return static_cast<int>(blobs_.size()) - 1;
}

Entry Tiff::BlobOffset(uint16_t tag, int blob) {
    Entry e = MakeEntry(tag, kLong, 1);
    // Blob 0 becomes -2 and blob 3 becomes -5, which leaves -1 to mean no link.
    e.link = kBlobLink - blob;
    return e;
}

Bytes Tiff::Build() const {
    std::vector<uint32_t> dirAt, blobAt;
    uint32_t at = 8;
    for (const Dir& d : dirs_) {
        dirAt.push_back(at);
        // Entry count, 12 bytes per entry, next-directory offset: with two entries 30 bytes, so
        // the first directory's values start at 38.
        at += static_cast<uint32_t>(2 + 12 * d.entries.size() + 4);
        // Offsets are still unknown here, but links measure 4 bytes regardless and stay inline.
        // Longer values are padded to an even size, 5 bytes taking 6; a forced offset reserves
        // nothing.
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
                // The offset is taken before the value is appended, while `values` still ends
                // where this one begins.
                Put(out, valuesAt + values.size(), 4);
                values.insert(values.end(), v.begin(), v.end());
                if (v.size() & 1)
                    values.push_back(0);
            } else {
                // Short values are left-justified in the field: a big-endian SHORT of 1 becomes 00
                // 01 00 00.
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

void Tiff::Put(Bytes& out, uint64_t v, size_t size) const {
    for (size_t i = 0; i < size; ++i) {
        const size_t shift = order_ == Order::Little ? i : size - 1 - i;
        out.push_back(static_cast<uint8_t>(v >> (8 * shift)));
    }
}

Bytes Tiff::ValueBytes(const Entry& e, const std::vector<uint32_t>& dirAt,
                       const std::vector<uint32_t>& blobAt) const {
    // Raw bytes take precedence over links and words, and skip byte ordering.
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

Bytes ExifPayload(const Tiff& tiff) {
    // The explicit length keeps the two zero bytes, at which a plain C string would end.
    return Cat({Text({"Exif\0\0", 6}), tiff.Build()});
}

Bytes ExifPayload(Order order, std::vector<Entry> ifd0Entries, std::vector<Entry> exifEntries) {
    constexpr int kExifDir = 1; // added right after IFD0
    if (!exifEntries.empty()) {
        // The link is recorded before directory 1 exists. The stable sort keeps entries with equal
        // tags in the order given; without EXIF entries nothing is sorted.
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
