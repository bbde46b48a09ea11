// Pictures made in code for the tool's tests, and readers of the sizes the tool wrote.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tool_test {

using Pixel = std::array<uint8_t, 3>;
using PixelAt = std::function<Pixel(uint32_t x, uint32_t y)>;

// A 24-bit uncompressed BMP file (rows bottom-up, padded to four bytes).
std::string Bmp(uint32_t width, uint32_t height, const PixelAt& pixel);

// A baseline JPEG photo of a gradient, with a camera's EXIF block (camera "Orvo Test Camera",
// 1/250 s, f/5.6, 35 mm, ISO 200, flash fired, orientation `orientation`, taken
// 2024:05:01 12:30:00) and the comment "test shot", unless `exif` is false.
std::string CameraJpeg(uint32_t width, uint32_t height, bool exif = true, uint16_t orientation = 1);

// A synthetic camera RAW file (an uncompressed Bayer DNG) of the given size, stored with the
// TIFF orientation `orientation`.
std::string RawFile(uint32_t width, uint32_t height, uint16_t orientation = 1);

// Width and height from a PNG's header or a JPEG's frame header; nothing for other bytes.
std::optional<std::pair<uint32_t, uint32_t>> PngSize(const std::string& bytes);
std::optional<std::pair<uint32_t, uint32_t>> JpegSize(const std::string& bytes);

// Packed RGB rows from the top.
struct RgbPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// The PNG as libspng decodes it whole (every chunk's checksum and the image data); nothing
// when it does not decode.
std::optional<RgbPicture> DecodePng(const std::string& bytes);

} // namespace tool_test
