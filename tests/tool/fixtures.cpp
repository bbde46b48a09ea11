/*
 * Builds picture files in memory as byte strings and reads back what the tool wrote. The BMP is
 * assembled field by field here, while the JPEG and RAW builders hand their pixels or options to
 * the fixture builders and copy the result into a string. The size readers look only at header
 * bytes, whereas the PNG decoder runs libspng over the pixels too. Readers report failure as an
 * empty optional, and no state is kept between calls.
 */
#include "fixtures.h"

#include "fixture_builders/dng_builder.h"
#include "fixture_builders/jpeg_builder.h"
#include "fixture_builders/photo_jpeg.h"

#include <memory>
#include <spng.h>
#include <vector>

namespace tool_test {

namespace {

// Appends the low byte first, so 54 in four bytes becomes 36 00 00 00 in hex.
void PutLE(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(v >> (8 * i));
}

// Does no bounds check: callers must first make sure that `at + bytes` lies within the string.
uint32_t BE(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

} // namespace

std::string Bmp(uint32_t width, uint32_t height, const PixelAt& pixel) {
    // Rounds each row up to a multiple of four bytes: 3 pixels take 9 bytes and are stored in 12.
    const uint32_t stride = (width * 3 + 3) & ~3u, image = stride * height;
    std::string out = "BM";
    // Pixel data starts at 54, after the 14-byte file header and the 40-byte info header.
    PutLE(out, 54 + image, 4);
    PutLE(out, 0, 4);
    PutLE(out, 54, 4);
    PutLE(out, 40, 4); // BITMAPINFOHEADER
    PutLE(out, width, 4);
    PutLE(out, height, 4);
    PutLE(out, 1, 2);
    PutLE(out, 24, 2);
    PutLE(out, 0, 4); // BI_RGB
    PutLE(out, image, 4);
    PutLE(out, 2835, 4);
    PutLE(out, 2835, 4);
    PutLE(out, 0, 4);
    PutLE(out, 0, 4);
    // The test comes before the decrement, so rows run from height - 1 to 0 and the unsigned
    // counter ends the loop correctly, even for height 0.
    for (uint32_t row = height; row-- > 0;) {
        std::string line;
        for (uint32_t x = 0; x < width; ++x) {
            const Pixel p = pixel(x, row);
            // BMP stores blue, green, red.
            line += {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0])};
        }
        line.resize(stride, '\0');
        out += line;
    }
    return out;
}

std::string CameraJpeg(uint32_t width, uint32_t height, bool exif, uint16_t orientation) {
    namespace jb = jpeg_builder;
    photo_jpeg::Bytes rgb(static_cast<size_t>(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = static_cast<uint8_t>(x * 255 / width);
            p[1] = static_cast<uint8_t>(y * 255 / height);
            p[2] = 128;
        }
    photo_jpeg::Bytes sections;
    if (exif) {
        sections = jb::Cat({jb::App1(jb::ExifPayload(
                                jb::Order::Big,
                                {jb::Ascii(0x010F, "Orvo"), jb::Ascii(0x0110, "Orvo Test Camera"),
                                 jb::Short(0x0112, orientation)},
                                {jb::Rational(0x829A, 1, 250), jb::Rational(0x829D, 56, 10),
                                 jb::Short(0x8827, 200), jb::Ascii(0x9003, "2024:05:01 12:30:00"),
                                 jb::Short(0x9209, 1), jb::Rational(0x920A, 35, 1)})),
                            jb::Com("test shot")});
    }
    const photo_jpeg::Bytes jpeg =
        photo_jpeg::Encode(rgb, static_cast<int>(width), static_cast<int>(height), 90, sections);
    return std::string(jpeg.begin(), jpeg.end());
}

std::string RawFile(uint32_t width, uint32_t height, uint16_t orientation) {
    dng::Options options;
    options.width = width;
    options.height = height;
    options.orientation = orientation;
    const std::vector<uint8_t> file = dng::Build(options);
    return std::string(file.begin(), file.end());
}

std::optional<std::pair<uint32_t, uint32_t>> PngSize(const std::string& b) {
    // The size test comes first because both fields read below end at byte 24.
    if (b.size() < 24 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || b.compare(12, 4, "IHDR") != 0)
        return std::nullopt;
    return std::pair{BE(b, 16, 4), BE(b, 20, 4)};
}

std::optional<std::pair<uint32_t, uint32_t>> JpegSize(const std::string& b) {
    if (b.size() < 4 || static_cast<uint8_t>(b[0]) != 0xFF || static_cast<uint8_t>(b[1]) != 0xD8)
        return std::nullopt;
    // Marker sections up to the first frame header (ITU T.81 B.2.2).
    for (size_t at = 2; at + 9 <= b.size();) {
        if (static_cast<uint8_t>(b[at]) != 0xFF)
            return std::nullopt;
        const uint8_t marker = static_cast<uint8_t>(b[at + 1]);
        // C4, C8 and CC fall inside the range but do not start a frame. Height precedes width in
        // the header, and the loop's nine-byte bound covers both.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return std::pair{BE(b, at + 7, 2), BE(b, at + 5, 2)};
        // The length counts its own two bytes but not the marker's, so a length of 16 advances by
        // 18.
        at += 2 + BE(b, at + 2, 2);
    }
    return std::nullopt;
}

std::optional<RgbPicture> DecodePng(const std::string& bytes) {
    // The deleter frees the context on every return path.
    const std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
    if (!ctx || spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()) != 0)
        return std::nullopt;
    spng_ihdr ihdr{};
    size_t size = 0;
    if (spng_get_ihdr(ctx.get(), &ihdr) != 0 ||
        spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size) != 0)
        return std::nullopt;
    RgbPicture picture{ihdr.width, ihdr.height, std::vector<uint8_t>(size)};
    if (spng_decode_image(ctx.get(), picture.rgb.data(), size, SPNG_FMT_RGB8, 0) != 0)
        return std::nullopt;
    return picture;
}

} // namespace tool_test
