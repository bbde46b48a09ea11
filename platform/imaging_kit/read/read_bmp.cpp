// Windows and OS/2 bitmaps: 1, 4, 8, 16, 24 and 32 bits, RLE4 and RLE8, bit-field masks, bottom-up
// and top-down rows, and an alpha mask (V4/V5 headers) composited over white.
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/read/byte_reader.h"
#include "platform/imaging_kit/read/pixel_convert.h"
#include "platform/imaging_kit/read/readers.h"

#include <array>
#include <bit>
#include <vector>

namespace kit::read {

namespace {

enum : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

struct Color {
    uint8_t r = 0, g = 0, b = 0;
};

// One field of a bit-field pixel, scaled to 8 bits.
struct Field {
    // For the mask 0x7C00, shift is 10 and max is 31. A zero mask leaves max at 0, which the call
    // operator tests before it divides.
    uint32_t mask = 0, shift = 0, max = 0;
    explicit Field(uint32_t m = 0) : mask(m) {
        if (m != 0) {
            shift = static_cast<uint32_t>(std::countr_zero(m));
            max = m >> shift;
        }
    }
    uint8_t operator()(uint32_t pixel) const {
        if (max == 0)
            return 0;
        // Adding max / 2 rounds to nearest: 16 of 31 gives (4080 + 15) / 31 = 132. The product is
        // 64-bit because a wide mask would overflow 32 bits.
        return static_cast<uint8_t>((uint64_t{(pixel & mask) >> shift} * 255 + max / 2) / max);
    }
};

struct Header {
    // Signed 64-bit, so that negating the most negative 32-bit height of a top-down file cannot
    // overflow.
    int64_t width = 0, height = 0;
    uint32_t bpp = 0, compression = kRgb, colors = 0;
    std::array<uint32_t, 4> masks{}; // red, green, blue, alpha
    bool core = false;               // 12-byte OS/2 header: 3-byte palette entries
    bool top_down = false;
};

// RLE4/RLE8 (Windows bitmap compression) into palette indices, bottom-up rows; skipped pixels
// keep index 0.
bool DecodeRle(ByteReader& in, const Header& h, std::vector<uint8_t>& indices) {
    const auto w = static_cast<uint32_t>(h.width), height = static_cast<uint32_t>(h.height);
    uint32_t x = 0, y = 0;
    // Pixels outside the picture are dropped while x still advances, so a run that is too long
    // never spills into the next row; only an end of line or a delta changes y.
    auto put = [&](uint8_t index) {
        if (x < w && y < height)
            indices[size_t{y} * w + x] = index;
        ++x;
    };
    while (in.ok() && y < height) {
        const uint8_t count = in.U8(), value = in.U8();
        if (!in.ok())
            return false;
        if (count > 0) {
            // RLE4 alternates the two nibbles of value, high one first: count 3 with value 0x5A
            // gives 5, 10, 5.
            for (uint32_t i = 0; i < count; ++i)
                put(h.compression == kRle8 ? value : (i % 2 ? value & 15 : value >> 4));
        } else if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            return true;
        } else if (value == 2) { // delta
            x += in.U8();
            y += in.U8();
        } else { // absolute run, padded to 16 bits
            // Five RLE4 pixels take three bytes, and a pad byte then follows to make the length
            // even.
            const uint32_t bytes = h.compression == kRle8 ? value : (value + 1u) / 2;
            const auto run = in.Bytes(bytes);
            if (!in.ok())
                return false;
            for (uint32_t i = 0; i < value; ++i)
                put(h.compression == kRle8 ? run[i] : (i % 2 ? run[i / 2] & 15 : run[i / 2] >> 4));
            if (bytes % 2)
                in.Skip(1);
        }
    }
    // Once y has passed the last row, the end-of-bitmap code is not required. A read that runs out
    // before that makes the decode fail.
    return in.ok() || y >= height;
}

// Expects the reader at the start of the file. Fills h and, for depths up to 8 bits, the palette,
// and normalises the height to a positive number with the direction in top_down.
uint32_t ReadHeader(ByteReader& in, Header& h, std::vector<Color>& palette) {
    in.Skip(14);
    const uint32_t size = in.U32();
    if (size == 12) {
        h.core = true;
        h.width = in.U16();
        h.height = static_cast<int16_t>(in.U16());
        in.U16();
        h.bpp = in.U16();
    } else if (size == 40 || size == 52 || size == 56 || size == 108 || size == 124) {
        h.width = in.I32();
        h.height = in.I32();
        in.U16();
        h.bpp = in.U16();
        h.compression = in.U32();
        in.Skip(12);
        h.colors = in.U32();
        in.U32();
        // Masks follow a 40-byte header for bit fields, and are part of the larger ones.
        const bool masks =
            size >= 52 || h.compression == kBitFields || h.compression == kAlphaBitFields;
        if (masks) {
            for (size_t i = 0; i < 3; ++i)
                h.masks[i] = in.U32();
            if (size >= 56 || h.compression == kAlphaBitFields)
                h.masks[3] = in.U32();
        }
        // The palette is found from the header's own size, which passes over the fields not read
        // here. With a 40-byte header and three masks it starts at 14 + 40 + 12 = 66.
        in.Seek(14 + uint64_t{size} +
                (size == 40 && masks ? (h.compression == kAlphaBitFields ? 16 : 12) : 0));
    } else {
        return IS3_ERR_UNSUPPORTED;
    }
    // A read past the end yields 0 and clears ok(), so this one test covers all the header reads
    // above.
    if (!in.ok())
        return IS3_ERR_BAD_DATA;
    if (h.height < 0) {
        h.top_down = true;
        h.height = -h.height;
    }
    if (h.width <= 0 || h.height == 0)
        return IS3_ERR_BAD_DATA;
    const bool rle = h.compression == kRle8 || h.compression == kRle4;
    const bool fields = h.compression == kBitFields || h.compression == kAlphaBitFields;
    if (!(h.compression == kRgb || (h.compression == kRle8 && h.bpp == 8) ||
          (h.compression == kRle4 && h.bpp == 4) || (fields && (h.bpp == 16 || h.bpp == 32))) ||
        !(h.bpp == 1 || h.bpp == 4 || h.bpp == 8 || h.bpp == 16 || h.bpp == 24 || h.bpp == 32) ||
        (rle && h.top_down))
        return IS3_ERR_UNSUPPORTED;
    // Uncompressed 16-bit pixels have five bits per channel, whatever masks were read.
    if (h.compression == kRgb && h.bpp == 16)
        h.masks = {0x7C00, 0x03E0, 0x001F, 0};
    // The colour masks are fixed here, but an alpha mask from a larger header is kept for ReadBmp
    // to test.
    if (h.compression == kRgb && h.bpp == 32)
        h.masks = {0xFF0000, 0xFF00, 0xFF, h.masks[3]};
    if (h.bpp <= 8) {
        // A count of 0, or one above what the depth can index, means the full table: 300 colours
        // at 4 bits become 16.
        const uint32_t count = h.colors == 0 || h.colors > (1u << h.bpp) ? 1u << h.bpp : h.colors;
        // With 256 entries, any index of up to 8 bits stays inside the table; those the file does
        // not define are black.
        palette.assign(256, Color{});
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t b = in.U8(), g = in.U8(), r = in.U8();
            if (!h.core)
                in.U8();
            palette[i] = {r, g, b};
        }
        if (!in.ok())
            return IS3_ERR_BAD_DATA;
    }
    return IS3_ERR_OK;
}

} // namespace

// Loads the whole file, parses the header, then either unpacks RLE into one index per pixel or
// takes a view of the raw rows. The output is allocated after the pixel data has proved complete,
// and one loop then converts both forms.
uint32_t ReadBmp(IS3Source& source, RgbImage& image) {
    io::SourceBytes file;
    if (const uint32_t error = file.Load(source))
        return error;
    ByteReader in(file.bytes());
    in.Skip(10);
    const uint32_t data_offset = in.U32();
    in.Seek(0);
    Header h;
    std::vector<Color> palette;
    if (const uint32_t error = ReadHeader(in, h, palette))
        return error;
    if (const uint32_t error =
            CheckPictureSize(static_cast<uint64_t>(h.width), static_cast<uint64_t>(h.height)))
        return error;
    const auto width = static_cast<uint32_t>(h.width), height = static_cast<uint32_t>(h.height);
    // The pixels start where the file header says, which need not be right after the palette.
    in.Seek(data_offset);
    if (!in.ok())
        return IS3_ERR_BAD_DATA;

    std::vector<uint8_t> rle;
    std::span<const uint8_t> data;
    // Rows are padded to 4 bytes: 3 pixels at 24 bits are 72 bits, so 12 bytes.
    const uint64_t stride = (uint64_t{width} * h.bpp + 31) / 32 * 4;
    if (h.compression == kRle8 || h.compression == kRle4) {
        rle.assign(size_t{width} * height, 0);
        if (!DecodeRle(in, h, rle))
            return IS3_ERR_BAD_DATA;
    } else {
        // Claims all rows in one bounds check, which the unchecked row pointers below rely on; a
        // truncated file is refused as a whole.
        data = in.Bytes(stride * height);
        if (!in.ok())
            return IS3_ERR_BAD_DATA;
    }
    if (const uint32_t error = image.Allocate(width, height))
        return error;

    const Field red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);
    // Little-endian pixel of 2 or 4 bytes; any depth other than 16 is read as 32 bits, so callers
    // must rule out the rest first.
    auto pixel_at = [&](const uint8_t* row, uint32_t x) -> uint32_t {
        return h.bpp == 16 ? uint32_t{row[2 * x]} | uint32_t{row[2 * x + 1]} << 8
                           : uint32_t{row[4 * x]} | uint32_t{row[4 * x + 1]} << 8 |
                                 uint32_t{row[4 * x + 2]} << 16 | uint32_t{row[4 * x + 3]} << 24;
    };
    // Many writers leave the alpha byte 0 in opaque pictures: alpha counts only when some pixel
    // has it.
    bool use_alpha = false;
    // The depth test also keeps RLE pictures out, for which data is empty even if their header has
    // an alpha mask.
    if (h.masks[3] != 0 && (h.bpp == 16 || h.bpp == 32)) {
        for (uint32_t y = 0; y < height && !use_alpha; ++y)
            for (uint32_t x = 0; x < width && !use_alpha; ++x)
                use_alpha = (pixel_at(data.data() + y * stride, x) & h.masks[3]) != 0;
    }
    for (uint32_t y = 0; y < height; ++y) {
        // In a bottom-up picture of height 4, output row 0 comes from stored row 3.
        const uint32_t stored = h.top_down ? y : height - 1 - y;
        uint8_t* out = image.row(y);
        if (!rle.empty()) {
            const uint8_t* idx = rle.data() + size_t{stored} * width;
            for (uint32_t x = 0; x < width; ++x, out += 3) {
                const Color c = palette[idx[x]];
                out[0] = c.r, out[1] = c.g, out[2] = c.b;
            }
            continue;
        }
        const uint8_t* row = data.data() + stored * stride;
        for (uint32_t x = 0; x < width; ++x, out += 3) {
            if (h.bpp <= 8) {
                const uint32_t bit = x * h.bpp;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 gives bit 12: byte
                // 1, shift 0, the low nibble.
                const uint32_t index =
                    (row[bit / 8] >> (8 - h.bpp - bit % 8)) & ((1u << h.bpp) - 1);
                const Color c = palette[index];
                out[0] = c.r, out[1] = c.g, out[2] = c.b;
            } else if (h.bpp == 24) {
                out[0] = row[3 * x + 2], out[1] = row[3 * x + 1], out[2] = row[3 * x];
            } else {
                const uint32_t p = pixel_at(row, x);
                // With alpha 255, OverWhite returns the colour unchanged, so opaque pictures share
                // this path.
                const uint8_t a = use_alpha ? alpha(p) : 255;
                out[0] = OverWhite(red(p), a);
                out[1] = OverWhite(green(p), a);
                out[2] = OverWhite(blue(p), a);
            }
        }
    }
    return IS3_ERR_OK;
}

} // namespace kit::read
