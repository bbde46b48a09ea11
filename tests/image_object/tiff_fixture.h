// Small baseline TIFF files built in code: 8-bit RGB, uncompressed, one strip (TIFF 6.0, part 1).
#pragma once

#include <cstdint>
#include <vector>

namespace testtiff {

// Packed RGB pixels whose bytes differ from pixel to pixel and channel to channel.
inline std::vector<uint8_t> Gradient(uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgb(size_t{width} * height * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>(i * 37 + 11);
    return rgb;
}

inline std::vector<uint8_t> RgbTiff(uint32_t width, uint32_t height,
                                    const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> out;
    auto u16 = [&](uint32_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    constexpr uint32_t kEntries = 10;
    const uint32_t ifd = 8;
    const uint32_t bits = ifd + 2 + kEntries * 12 + 4; // three BitsPerSample values
    const uint32_t strip = bits + 6;
    u16(0x4949); // "II": little-endian
    u16(42);
    u32(ifd);
    u16(kEntries);
    auto entry = [&](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
        u16(tag);
        u16(type);
        u32(count);
        if (type == 3 && count == 1) {
            u16(value);
            u16(0);
        } else {
            u32(value);
        }
    };
    entry(256, 4, 1, width);                             // ImageWidth
    entry(257, 4, 1, height);                            // ImageLength
    entry(258, 3, 3, bits);                              // BitsPerSample 8, 8, 8
    entry(259, 3, 1, 1);                                 // Compression: none
    entry(262, 3, 1, 2);                                 // PhotometricInterpretation: RGB
    entry(273, 4, 1, strip);                             // StripOffsets
    entry(277, 3, 1, 3);                                 // SamplesPerPixel
    entry(278, 4, 1, height);                            // RowsPerStrip
    entry(279, 4, 1, static_cast<uint32_t>(rgb.size())); // StripByteCounts
    entry(284, 3, 1, 1);                                 // PlanarConfiguration: contiguous
    u32(0);
    u16(8);
    u16(8);
    u16(8);
    out.insert(out.end(), rgb.begin(), rgb.end());
    return out;
}

} // namespace testtiff
