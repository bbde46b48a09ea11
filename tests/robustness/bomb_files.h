// Small files that declare enormous pictures or endless EXIF directory chains: each a few KB on
// disk, each would cost gigabytes or never end in a reader that trusts its header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

namespace bombs {

using Bytes = std::vector<uint8_t>;

inline void Put16be(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
inline void Put32be(Bytes& b, uint32_t v) {
    Put16be(b, v >> 16);
    Put16be(b, v & 0xFFFF);
}
inline void Put16le(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32le(Bytes& b, uint32_t v) {
    Put16le(b, v & 0xFFFF);
    Put16le(b, v >> 16);
}

// A JPEG segment: marker, big-endian length, payload.
inline void Segment(Bytes& b, uint8_t marker, const Bytes& payload) {
    b.push_back(0xFF);
    b.push_back(marker);
    Put16be(b, uint32_t(payload.size() + 2));
    b.insert(b.end(), payload.begin(), payload.end());
}

// A baseline grey JPEG header for width x height with one-code Huffman tables, followed by a
// few bytes of entropy-coded data (every block "DC 0, end of block") and no end marker.
inline Bytes JpegOfSize(uint16_t width, uint16_t height, const Bytes& app1 = {}) {
    Bytes b = {0xFF, 0xD8};
    if (!app1.empty())
        Segment(b, 0xE1, app1);
    Bytes dqt = {0x00};
    dqt.insert(dqt.end(), 64, 1);
    Segment(b, 0xDB, dqt);
    Bytes sof = {8};
    Put16be(sof, height);
    Put16be(sof, width);
    sof.insert(sof.end(), {1, 1, 0x11, 0});
    Segment(b, 0xC0, sof);
    // Table class/id, 16 code-length counts (one code of length 1), the symbol.
    Bytes dc = {0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00};
    Bytes ac = {0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00};
    Segment(b, 0xC4, dc);
    Segment(b, 0xC4, ac);
    Segment(b, 0xDA, {1, 1, 0x00, 0, 63, 0});
    b.insert(b.end(), 2048, 0x00);
    return b;
}

inline void PngChunk(Bytes& b, const char type[4], const Bytes& data) {
    Put32be(b, uint32_t(data.size()));
    const size_t start = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    Put32be(b, uint32_t(crc32(0, b.data() + start, uInt(b.size() - start))));
}

// An 8-bit RGB PNG that declares width x height, with the first rows of zeros compressed.
inline Bytes PngOfSize(uint32_t width, uint32_t height) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    Put32be(ihdr, width);
    Put32be(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    PngChunk(b, "IHDR", ihdr);
    const Bytes zeros(64 * 1024, 0);
    uLongf packed_size = compressBound(uLong(zeros.size()));
    Bytes packed(packed_size);
    compress(packed.data(), &packed_size, zeros.data(), uLong(zeros.size()));
    packed.resize(packed_size);
    PngChunk(b, "IDAT", packed);
    PngChunk(b, "IEND", {});
    return b;
}

// A little-endian grey 8-bit TIFF that declares width x height in one uncompressed strip.
inline Bytes TiffOfSize(uint32_t width, uint32_t height) {
    Bytes b = {'I', 'I', 42, 0};
    Put32le(b, 8);
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    const uint32_t data_offset = 8 + 2 + 9 * 12 + 4;
    const Entry entries[] = {{256, 4, width}, {257, 4, height}, {258, 3, 8},
                             {259, 3, 1},     {262, 3, 1},      {273, 4, data_offset},
                             {277, 3, 1},     {278, 4, height}, {279, 4, 1024}};
    Put16le(b, 9);
    for (const Entry& e : entries) {
        Put16le(b, e.tag);
        Put16le(b, e.type);
        Put32le(b, 1);
        Put32le(b, e.value);
    }
    Put32le(b, 0);
    b.insert(b.end(), 1024, 0x80);
    return b;
}

// An 8-bit RGB PSD that declares width x height, raw pixel data cut short.
inline Bytes PsdOfSize(uint32_t width, uint32_t height) {
    Bytes b = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    Put16be(b, 3);
    Put32be(b, height);
    Put32be(b, width);
    Put16be(b, 8);
    Put16be(b, 3);
    Put32be(b, 0); // colour mode data
    Put32be(b, 0); // image resources
    Put32be(b, 0); // layer and mask information
    Put16be(b, 0); // raw
    b.insert(b.end(), 4096, 0x40);
    return b;
}

// An APP1 "Exif" payload (big-endian) whose IFD0 starts a chain of `depth` directories, each
// linking the next through an EXIF sub-directory pointer; with `loop`, IFD0 links to itself as
// its EXIF sub-directory and as its next directory.
inline Bytes ExifChain(uint32_t depth, bool loop) {
    Bytes b = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42};
    Put32be(b, 8);
    const uint32_t dir_size = 2 + 2 * 12 + 4;
    for (uint32_t i = 0; i < depth; ++i) {
        const uint32_t here = 8 + i * dir_size;
        const uint32_t link = loop ? 8 : here + dir_size;
        Put16be(b, 2);
        // Make, as a 4-byte ASCII value held in the entry.
        Put16be(b, 0x010F);
        Put16be(b, 2);
        Put32be(b, 4);
        b.insert(b.end(), {'C', 'a', 'm', 0});
        Put16be(b, 0x8769);
        Put16be(b, 4);
        Put32be(b, 1);
        Put32be(b, i + 1 < depth || loop ? link : 0);
        Put32be(b, loop ? 8 : 0);
    }
    return b;
}

} // namespace bombs
