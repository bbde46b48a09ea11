// Photoshop documents (PSD and the large variant PSB): the merged composite picture that follows
// the layers, 8 or 16 bits, grey, RGB or CMYK, raw or PackBits-compressed channels.
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/read/byte_reader.h"
#include "platform/imaging_kit/read/pixel_convert.h"
#include "platform/imaging_kit/read/readers.h"

#include <algorithm>
#include <vector>

namespace kit::read {

namespace {

enum : uint16_t { kGrey = 1, kRgb = 3, kCmyk = 4 };
constexpr uint16_t kIccProfileResource = 1039;

// PackBits: a count byte n, then n + 1 literal bytes (n < 128) or one byte repeated 257 - n
// times (n > 128); 128 is skipped. The row must come out exactly full.
bool UnpackBits(std::span<const uint8_t> in, std::span<uint8_t> out) {
    size_t i = 0, o = 0;
    while (i < in.size() && o < out.size()) {
        const uint8_t n = in[i++];
        if (n < 128) {
            const size_t count = size_t{n} + 1;
            if (count > in.size() - i || count > out.size() - o)
                return false;
            std::copy_n(in.begin() + static_cast<ptrdiff_t>(i), count,
                        out.begin() + static_cast<ptrdiff_t>(o));
            i += count;
            o += count;
        } else if (n > 128) {
            const size_t count = 257 - size_t{n};
            if (i >= in.size() || count > out.size() - o)
                return false;
            std::fill_n(out.begin() + static_cast<ptrdiff_t>(o), count, in[i++]);
            o += count;
        }
    }
    return o == out.size();
}

} // namespace

uint32_t ReadPsd(IS3Source& source, RgbImage& image) {
    io::SourceBytes file;
    if (const uint32_t error = file.Load(source))
        return error;
    ByteReader in(file.bytes(), true);
    in.Skip(4);
    const uint16_t version = in.U16();
    in.Skip(6);
    const uint16_t channels = in.U16();
    const uint32_t height = in.U32(), width = in.U32();
    const uint16_t depth = in.U16(), mode = in.U16();
    if (!in.ok() || (version != 1 && version != 2))
        return IS3_ERR_BAD_DATA;
    const uint16_t needed = mode == kGrey ? 1 : mode == kRgb ? 3 : mode == kCmyk ? 4 : 0;
    if (needed == 0 || (depth != 8 && depth != 16))
        return IS3_ERR_UNSUPPORTED;
    if (channels < needed || channels > 56)
        return IS3_ERR_BAD_DATA;
    if (const uint32_t error = CheckPictureSize(width, height))
        return error;
    in.Skip(in.U32());                           // colour mode data
    in.Skip(in.U32());                           // image resources
    in.Skip(version == 1 ? in.U32() : in.U64()); // layers and masks
    const uint16_t compression = in.U16();
    if (!in.ok())
        return IS3_ERR_BAD_DATA;
    if (compression > 1)
        return IS3_ERR_UNSUPPORTED;

    const size_t row_bytes = size_t{width} * (depth / 8);
    // Compressed: a table of byte counts, one per row of every channel, comes first.
    std::vector<uint32_t> counts;
    if (compression == 1) {
        const uint64_t rows = uint64_t{channels} * height;
        if (rows * (version == 1 ? 2 : 4) > in.remaining())
            return IS3_ERR_BAD_DATA;
        counts.resize(rows);
        for (uint32_t& count : counts)
            count = version == 1 ? in.U16() : in.U32();
    } else if (uint64_t{needed} * height * row_bytes > in.remaining()) {
        return IS3_ERR_BAD_DATA;
    }
    if (const uint32_t error = image.Allocate(width, height))
        return error;

    std::vector<uint8_t> row(row_bytes), samples(width);
    for (uint32_t c = 0; c < needed; ++c) {
        for (uint32_t y = 0; y < height; ++y) {
            // Channels are stored one after another, each top to bottom.
            if (compression == 1) {
                const auto packed = in.Bytes(counts[size_t{c} * height + y]);
                if (!in.ok() || !UnpackBits(packed, row))
                    return IS3_ERR_BAD_DATA;
            } else {
                const auto raw = in.Bytes(row_bytes);
                std::copy(raw.begin(), raw.end(), row.begin());
            }
            for (uint32_t x = 0; x < width; ++x)
                samples[x] =
                    depth == 8 ? row[x] : Round16To8(uint32_t{row[2 * x]} << 8 | row[2 * x + 1]);
            uint8_t* out = image.row(y);
            for (uint32_t x = 0; x < width; ++x, out += 3) {
                if (mode == kGrey) {
                    out[0] = out[1] = out[2] = samples[x];
                } else if (c < 3) {
                    out[c] = samples[x];
                } else {
                    // CMYK samples are stored with 255 for no ink; the K plane comes last.
                    for (int i = 0; i < 3; ++i)
                        out[i] = InkToRgb(255u - out[i], 255u - samples[x]);
                }
            }
        }
    }
    return IS3_ERR_OK;
}

// Image resource 1039 of the resources section: blocks of "8BIM", an id, a Pascal name padded
// to an even length, and a 32-bit size of data padded to an even length.
uint32_t ReadPsdProfile(IS3Source& source, std::vector<uint8_t>& icc) {
    io::SourceBytes file;
    if (const uint32_t error = file.Load(source))
        return error;
    ByteReader in(file.bytes(), true);
    in.Skip(26);
    in.Skip(in.U32()); // colour mode data
    const uint32_t length = in.U32();
    ByteReader resources(in.Bytes(length), true);
    if (!in.ok())
        return IS3_ERR_BAD_DATA;
    while (resources.remaining() >= 12) {
        const uint32_t signature = resources.U32();
        const uint16_t id = resources.U16();
        const uint8_t name = resources.U8();
        resources.Skip(name + (name % 2 == 0 ? 1u : 0u));
        const uint32_t size = resources.U32();
        const auto data = resources.Bytes(size);
        resources.Skip(size % 2);
        if (!resources.ok() || signature != 0x3842494D) // "8BIM"
            return IS3_ERR_BAD_DATA;
        if (id == kIccProfileResource) {
            icc.assign(data.begin(), data.end());
            break;
        }
    }
    return IS3_ERR_OK;
}

} // namespace kit::read
