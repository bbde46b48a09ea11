/*
 * Renders a scene function into pixel data and wraps it in a one-directory TIFF container held in
 * a byte vector. Build samples the scene, fills a map of tags, applies the caller's replacements
 * and then measures the directory and the values outside it, because the position of the picture
 * data depends on those sizes. The offsets are patched into the map before a Writer emits header,
 * directory, outlying values and picture data. Count and TypeSize serve both the measuring and the
 * writing pass, so the two must stay in step.
 */
#include "fixture_builders/dng_builder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include <turbojpeg.h>

namespace dng {

// The halves are integer divisions, so an odd size gives the extra column or row to the right or
// bottom: a width of 5 has two left and three right columns.
std::array<double, 3> Quadrants(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    const bool right = x >= width / 2;
    const bool bottom = y >= height / 2;
    if (!bottom)
        return right ? std::array<double, 3>{0, 1, 0} : std::array<double, 3>{1, 0, 0};
    return right ? std::array<double, 3>{1, 1, 1} : std::array<double, 3>{0, 0, 1};
}

namespace {

// Values stay int64_t until Writer::value stores them, which keeps just the low bytes that the
// type has room for: 65537 in a SHORT field is written as 1.
Field Short(std::vector<int64_t> v) {
    return {SHORT, std::move(v), {}};
}
Field Long(std::vector<int64_t> v) {
    return {LONG, std::move(v), {}};
}
Field Byte(std::vector<int64_t> v) {
    return {BYTE, std::move(v), {}};
}
Field Ascii(std::string s) {
    return {ASCII, {}, std::move(s)};
}

// For the rational types this is the size of a whole numerator and denominator pair; BYTE and
// ASCII fall to the default of 1.
size_t TypeSize(Type type) {
    switch (type) {
    case SHORT:
        return 2;
    case LONG:
        return 4;
    case RATIONAL:
    case SRATIONAL:
        return 8;
    default:
        return 1;
    }
}

// Gives the component count of a directory entry, not its bytes. "Orvo" counts 5 with its
// terminating NUL, and the 18 numbers of the colour matrix count as 9 rationals, which TypeSize
// turns into 72 bytes.
size_t Count(const Field& f) {
    if (f.type == ASCII)
        return f.text.size() + 1;
    if (f.type == RATIONAL || f.type == SRATIONAL)
        return f.values.size() / 2;
    return f.values.size();
}

class Writer {
public:
    explicit Writer(ByteOrder order) : big_(order == ByteOrder::Big) {}
    std::vector<uint8_t> bytes;

    void u8(uint64_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void u16(uint64_t v) { put(v, 2); }
    void u32(uint64_t v) { put(v, 4); }
    // Overwrites bytes that must already exist. The shift picks the byte for position i: 42 in two
    // bytes becomes 00 2A in big-endian order and 2A 00 in little-endian order.
    void put_at(size_t at, uint64_t v, int size) {
        for (int i = 0; i < size; ++i) {
            const int shift = big_ ? 8 * (size - 1 - i) : 8 * i;
            bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> shift);
        }
    }
    void put(uint64_t v, int size) {
        bytes.resize(bytes.size() + static_cast<size_t>(size));
        put_at(bytes.size() - static_cast<size_t>(size), v, size);
    }
    // Takes one number, so a rational needs two calls and each half is written as a LONG. Negative
    // numbers come out in two's complement: -15372 becomes FFFFC3F4.
    void value(Type type, int64_t v) {
        put(static_cast<uint64_t>(v),
            static_cast<int>(TypeSize(type == RATIONAL || type == SRATIONAL ? LONG : type)));
    }
    bool big() const { return big_; }

private:
    bool big_;
};

// The matrix from CIE XYZ (D65) to linear sRGB (IEC 61966-2-1), in ten-thousandths: the camera
// of the synthetic file sees linear sRGB.
Field SrgbColorMatrix() {
    const int m[9] = {32406, -15372, -4986, -9689, 18758, 415, 557, -2040, 10570};
    Field f{SRATIONAL, {}, {}};
    for (int v : m) {
        f.values.push_back(v);
        f.values.push_back(10000);
    }
    return f;
}

// The tiles of a lossy DNG across, then down, each a baseline JPEG of `side` x `side` pixels
// (the picture's edge pixels repeated where a tile passes it), at quality 95 without
// subsampling.
std::vector<std::vector<uint8_t>> JpegTiles(const std::vector<uint8_t>& rgb, uint32_t width,
                                            uint32_t height, uint32_t side) {
    // `side` must be above zero, since it is the step of both tile loops.
    const std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitCompress(), tjDestroy);
    std::vector<std::vector<uint8_t>> tiles;
    std::vector<uint8_t> tile(size_t{side} * side * 3);
    for (uint32_t ty = 0; ty < height; ty += side)
        for (uint32_t tx = 0; tx < width; tx += side) {
            for (uint32_t y = 0; y < side; ++y)
                for (uint32_t x = 0; x < side; ++x) {
                    // A 48-pixel-high picture with 32-pixel tiles has a second tile row starting
                    // at 32; its rows from 48 to 63 all repeat row 47.
                    const uint32_t sx = std::min(tx + x, width - 1),
                                   sy = std::min(ty + y, height - 1);
                    std::copy_n(&rgb[(size_t{sy} * width + sx) * 3], 3,
                                &tile[(size_t{y} * side + x) * 3]);
                }
            // Starting from a null pointer lets the library allocate the output buffer, which is
            // why it is released with tjFree after the copy.
            unsigned char* jpeg = nullptr;
            unsigned long size = 0;
            if (tjCompress2(tj.get(), tile.data(), static_cast<int>(side), 0,
                            static_cast<int>(side), TJPF_RGB, &jpeg, &size, TJSAMP_444, 95, 0) != 0)
                throw std::runtime_error(tjGetErrorStr2(tj.get()));
            tiles.emplace_back(jpeg, jpeg + size);
            tjFree(jpeg);
        }
    return tiles;
}

} // namespace

std::vector<uint8_t> Build(const Options& options) {
    const uint32_t w = options.width;
    const uint32_t h = options.height;
    const Scene scene = options.scene ? options.scene : [w, h](uint32_t x, uint32_t y) {
        return Quadrants(x, y, w, h);
    };

    // Sensor values: the scene's channel that the site sees (RGGB), its Rec. 709 luminance, or
    // all three channels of an RGB file.
    const bool rgb_file = options.mosaic == Mosaic::RgbTiff;
    std::vector<uint16_t> samples;
    samples.reserve(static_cast<size_t>(w) * h * (rgb_file ? 3 : 1));
    // Clamping comes before scaling, so an out-of-range scene value cannot wrap in 16 bits. At a
    // white level of 4095, 0.5 gives 2047.5 and is rounded to 2048.
    const auto sample = [&](double v) {
        samples.push_back(
            static_cast<uint16_t>(std::lround(std::clamp(v, 0.0, 1.0) * options.white_level)));
    };
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // For Bayer, the index is the sum of the row and column parities: (0, 0) gives 0, its
            // right and lower neighbours 1, and (1, 1) gives 2. CFAPattern below must describe the
            // same layout.
            const auto rgb = scene(x, y);
            if (options.mosaic == Mosaic::Bayer)
                sample(rgb[(y & 1) + (x & 1)]); // 0 red, 1 green, 2 blue
            else if (rgb_file)
                for (double v : rgb)
                    sample(v);
            else
                sample(0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]);
        }
    const int64_t strip_bytes = static_cast<int64_t>(samples.size()) * 2;
    // A lossy file holds its samples as 8-bit RGB in JPEG tiles.
    const bool lossy = options.mosaic == Mosaic::LossyRgb;
    std::vector<std::vector<uint8_t>> tiles;
    if (lossy) {
        std::vector<uint8_t> rgb;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                for (double v : scene(x, y))
                    rgb.push_back(static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)));
        tiles = JpegTiles(rgb, w, h, options.tile);
    }

    // The map keeps its keys sorted, and TIFF requires entries in ascending tag order, so tags may
    // be set here in any sequence.
    std::map<uint16_t, Field> tags;
    tags[NewSubFileType] = Long({0});
    tags[ImageWidth] = Long({w});
    tags[ImageLength] = Long({h});
    tags[BitsPerSample] = rgb_file ? Short({16, 16, 16}) : Short({16});
    tags[Compression] = Short({1});
    tags[Make] = Ascii("Orvo");
    tags[Model] = Ascii("Synthetic One");
    tags[StripOffsets] = Long({0}); // set below, once the layout is known
    tags[Orientation] = Short({options.orientation});
    tags[SamplesPerPixel] = Short({rgb_file ? 3 : 1});
    tags[RowsPerStrip] = Long({h});
    tags[StripByteCounts] = Long({strip_bytes});
    tags[PlanarConfiguration] = Short({1});
    switch (options.mosaic) {
    case Mosaic::Bayer:
        tags[PhotometricInterpretation] = Short({32803});
        tags[CFARepeatPatternDim] = Short({2, 2});
        tags[CFAPattern] = Byte({0, 1, 1, 2});
        break;
    case Mosaic::None:
        tags[PhotometricInterpretation] = Short({34892});
        break;
    case Mosaic::GreyTiff:
        tags[PhotometricInterpretation] = Short({1});
        break;
    case Mosaic::RgbTiff:
        tags[PhotometricInterpretation] = Short({2});
        break;
    case Mosaic::LossyRgb:
        tags[PhotometricInterpretation] = Short({34892});
        tags[Compression] = Short({34892});
        tags[BitsPerSample] = Short({8, 8, 8});
        tags[SamplesPerPixel] = Short({3});
        // Strips and tiles are alternative ways to locate the data, so the strip tags set above
        // must go before the tile tags describe it.
        for (const Tag strip : {StripOffsets, RowsPerStrip, StripByteCounts})
            tags.erase(strip);
        tags[TileWidth] = Long({options.tile});
        tags[TileLength] = Long({options.tile});
        // One zero per tile fixes the entry's count before the layout is measured; filling in the
        // real offsets later then changes no size.
        tags[TileOffsets] = Long(std::vector<int64_t>(tiles.size())); // set below
        tags[TileByteCounts] = Long({});
        for (const auto& tile : tiles)
            tags[TileByteCounts].values.push_back(static_cast<int64_t>(tile.size()));
        break;
    }
    if (options.mosaic != Mosaic::GreyTiff && options.mosaic != Mosaic::RgbTiff) {
        tags[DNGVersion] = Byte({1, 4, 0, 0});
        tags[DNGBackwardVersion] = Byte({1, 1, 0, 0});
        tags[UniqueCameraModel] = Ascii("Orvo Synthetic One");
        tags[BlackLevel] = Short({0});
        // Must match the scale used for the samples: 255 for the 8-bit tiles, the caller's white
        // level for 16-bit data.
        tags[WhiteLevel] = Short({lossy ? 255 : options.white_level});
        tags[ColorMatrix1] = SrgbColorMatrix();
        tags[AsShotNeutral] = {RATIONAL, {1, 1, 1, 1, 1, 1}, {}};
        tags[CalibrationIlluminant1] = Short({21});
    }
    // Replacements go in before anything is measured, so a longer field moves the picture data
    // along with it.
    for (const auto& [tag, field] : options.replace)
        tags[tag] = field;
    for (uint16_t tag : options.drop)
        tags.erase(tag);

    // Layout: header, the IFD at 8, the values that do not fit in an entry, the strip.
    Writer out(options.order);
    // Two bytes of entry count, 12 per entry and four for the next-directory offset. The default
    // Bayer file has 24 tags: 2 + 288 + 4 = 294.
    const size_t ifd_size = 2 + tags.size() * 12 + 4;
    size_t extra_size = 0;
    for (const auto& [tag, field] : tags) {
        const size_t bytes = Count(field) * TypeSize(field.type);
        // Values of up to four bytes sit in the entry itself. Longer ones are rounded up to an
        // even size, so each starts on an even offset as TIFF requires: 5 bytes take 6.
        if (bytes > 4)
            extra_size += (bytes + 1) & ~size_t{1};
    }
    // For the default file this is 8 + 294 + 136 = 438.
    const size_t strip_offset = 8 + ifd_size + extra_size;
    // Tiles are laid end to end in the order they are appended below. An offset given in `replace`
    // is left as the caller wrote it, even if it points elsewhere.
    if (lossy && !options.replace.count(TileOffsets)) {
        int64_t at = static_cast<int64_t>(strip_offset);
        for (size_t t = 0; t < tiles.size(); ++t) {
            tags[TileOffsets].values[t] = at;
            at += static_cast<int64_t>(tiles[t].size());
        }
    } else if (!lossy && !options.replace.count(StripOffsets)) {
        tags[StripOffsets] = Long({static_cast<int64_t>(strip_offset)});
    }

    out.u8(out.big() ? 'M' : 'I');
    out.u8(out.big() ? 'M' : 'I');
    out.u16(42);
    out.u32(8);
    out.u16(tags.size());
    // This walk must repeat the rounding of the measuring loop, or the stored offsets would no
    // longer meet the data.
    size_t extra_at = 8 + ifd_size;
    std::vector<std::pair<size_t, const Field*>> extras;
    for (const auto& [tag, field] : tags) {
        out.u16(tag);
        out.u16(field.type);
        out.u32(Count(field));
        const size_t bytes = Count(field) * TypeSize(field.type);
        if (bytes > 4) {
            out.u32(extra_at);
            // Pointers into the map remain valid because nothing is inserted or erased from here
            // on.
            extras.emplace_back(extra_at, &field);
            extra_at += (bytes + 1) & ~size_t{1};
            continue;
        }
        const size_t start = out.bytes.size();
        if (field.type == ASCII)
            for (size_t i = 0; i < Count(field); ++i)
                out.u8(i < field.text.size() ? static_cast<uint8_t>(field.text[i]) : 0);
        else
            for (int64_t v : field.values)
                out.value(field.type, v);
        out.bytes.resize(start + 4, 0); // values are left-justified in the entry
    }
    out.u32(0); // no next IFD
    for (const auto& [at, field] : extras) {
        // Fills the gap after an odd-sized value. In the default file Make ends at 307 and Model
        // starts at 308.
        out.bytes.resize(at, 0);
        if (field->type == ASCII)
            for (size_t i = 0; i < Count(*field); ++i)
                out.u8(i < field->text.size() ? static_cast<uint8_t>(field->text[i]) : 0);
        else
            for (int64_t v : field->values)
                out.value(field->type, v);
    }
    out.bytes.resize(strip_offset, 0);
    // JPEG streams are copied byte for byte whatever the file's byte order; 16-bit samples have to
    // pass through u16 to follow it.
    if (lossy) {
        for (const auto& tile : tiles)
            out.bytes.insert(out.bytes.end(), tile.begin(), tile.end());
        return out.bytes;
    }
    for (uint16_t s : samples)
        out.u16(s);
    return out.bytes;
}

} // namespace dng
