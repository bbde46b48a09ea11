// TIFF files for the bitmap tests: written by libtiff from pixels made in code, or built byte by
// byte where the fault is in the file's own structure.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace fixture {

struct TiffLayout {
    uint16_t bits = 8;                       // 8 or 16 bits per sample
    uint16_t compression = COMPRESSION_NONE; // e.g. COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE
    uint16_t orientation = ORIENTATION_TOPLEFT;
    bool tiled = false; // 16 x 16 tiles instead of strips
};

// Writes `pixels` (rows in the order they are stored, `samples` bytes per pixel: 1 grey, 3 RGB,
// 4 RGB with unassociated alpha) as a TIFF file. 16-bit files scale each byte by 257.
inline void WriteTiff(const std::string& path, uint32_t width, uint32_t height, uint16_t samples,
                      const std::vector<uint8_t>& pixels, const TiffLayout& layout = {}) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr)
        throw std::runtime_error("cannot write " + path);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, layout.orientation);
    if (samples == 4) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    const size_t bytes_per_sample = layout.bits / 8;
    auto sample = [&](uint32_t x, uint32_t y, uint32_t s, uint8_t* out) {
        const uint8_t v =
            x < width && y < height ? pixels[(size_t(y) * width + x) * samples + s] : 0;
        if (bytes_per_sample == 2) {
            const uint16_t wide = uint16_t(v * 257);
            std::memcpy(out, &wide, 2);
        } else {
            *out = v;
        }
    };
    const size_t pixel_bytes = samples * bytes_per_sample;
    if (layout.tiled) {
        constexpr uint32_t kTile = 16;
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, kTile);
        std::vector<uint8_t> tile(kTile * kTile * pixel_bytes);
        for (uint32_t ty = 0; ty < height; ty += kTile)
            for (uint32_t tx = 0; tx < width; tx += kTile) {
                for (uint32_t y = 0; y < kTile; ++y)
                    for (uint32_t x = 0; x < kTile; ++x)
                        for (uint32_t s = 0; s < samples; ++s)
                            sample(tx + x, ty + y, s,
                                   &tile[(y * kTile + x) * pixel_bytes + s * bytes_per_sample]);
                TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
            }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2u);
        // A fresh row for every call: libtiff may change the row it is given.
        std::vector<uint8_t> row(width * pixel_bytes);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x)
                for (uint32_t s = 0; s < samples; ++s)
                    sample(x, y, s, &row[x * pixel_bytes + s * bytes_per_sample]);
            TIFFWriteScanline(tif, row.data(), y, 0);
        }
    }
    TIFFClose(tif);
}

// An uncompressed 8-bit grey TIFF whose header declares `width` x `height` pixels in strips of
// `rows_per_strip` rows, and whose strips hold `data` (which may be shorter than the picture: a
// file cut short). The strips follow each other right after the directory.
inline std::string GreyTiffBytes(uint32_t width, uint32_t height, const std::string& data,
                                 uint32_t rows_per_strip = 0) {
    if (rows_per_strip == 0)
        rows_per_strip = height == 0 ? 1 : height;
    const uint32_t strips = height == 0 ? 1 : (height + rows_per_strip - 1) / rows_per_strip;
    std::string out = "II*";
    out += '\0';
    auto u16 = [&](uint32_t v) { out += char(v & 0xFF), out += char(v >> 8 & 0xFF); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    u32(8); // the first directory follows the header
    constexpr uint16_t kEntries = 9;
    const uint32_t arrays = 8 + 2 + kEntries * 12 + 4; // strip tables, when there are several
    const uint32_t first_strip = arrays + (strips > 1 ? strips * 8 : 0);
    const uint32_t strip_bytes = width * rows_per_strip;
    u16(kEntries);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        u16(tag), u16(type), u32(count);
        type == 3 ? (u16(value), u16(0)) : u32(value);
    };
    entry(256, 4, 1, width);
    entry(257, 4, 1, height);
    entry(258, 3, 1, 8);
    entry(259, 3, 1, 1); // no compression
    entry(262, 3, 1, 1); // black is zero
    entry(273, 4, strips, strips > 1 ? arrays : first_strip);
    entry(277, 3, 1, 1);
    entry(278, 4, 1, rows_per_strip);
    entry(279, 4, strips, strips > 1 ? arrays + strips * 4 : strip_bytes);
    u32(0); // no next directory
    if (strips > 1) {
        for (uint32_t i = 0; i < strips; ++i)
            u32(first_strip + i * strip_bytes);
        for (uint32_t i = 0; i < strips; ++i)
            u32(strip_bytes);
    }
    return out + data;
}

} // namespace fixture
