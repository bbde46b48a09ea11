// Makes the sample photos of samples/: two JPEG photos drawn in code with the EXIF block and
// comment a camera writes, and a synthetic camera RAW file (a DNG mosaic).
// Usage: make_samples OUTPUT_FOLDER
#include "fixture_builders/dng_builder.h"
#include "fixture_builders/jpeg_builder.h"
#include "fixture_builders/photo_jpeg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

namespace jb = jpeg_builder;
using photo_jpeg::Bytes;

constexpr double kPi = 3.14159265358979323846;

uint8_t Byte(double v) {
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

double Mix(double a, double b, double t) {
    return a + (b - a) * t;
}

// An evening sea: a sky from deep blue to orange, a sun with its glow, hills, and the sea with
// the sun's path on its waves.
Bytes Sunset(int w, int h) {
    Bytes rgb(static_cast<size_t>(w) * h * 3);
    const double horizon = h * 0.62, sun_x = w * 0.62, sun_y = h * 0.50, sun_r = h * 0.07;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double r, g, b;
            const double hills = horizon - h * (0.06 + 0.05 * std::sin(x * 0.013 + 1.0) +
                                                0.03 * std::sin(x * 0.041));
            if (y < horizon) {
                const double t = y / horizon;
                r = Mix(30, 250, t * t), g = Mix(40, 140, t * t), b = Mix(110, 70, t);
                const double d = std::hypot(x - sun_x, y - sun_y);
                const double glow = std::exp(-d / (h * 0.12));
                r += 80 * glow, g += 70 * glow, b += 30 * glow;
                if (d < sun_r)
                    r = 255, g = 236, b = 170;
                if (y > hills && x < w * 0.45)
                    r = 40, g = 30, b = 45;
            } else {
                const double t = (y - horizon) / (h - horizon);
                r = Mix(150, 20, t), g = Mix(80, 30, t), b = Mix(80, 70, t);
                const double wave =
                    0.5 + 0.5 * std::sin(y * (0.9 + 2.0 * t) + std::sin(x * 0.05) * 2);
                const double path = std::exp(-std::pow((x - sun_x) / (w * (0.04 + 0.10 * t)), 2));
                r += 110 * path * wave, g += 80 * path * wave, b += 30 * path * wave;
            }
            uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = Byte(r), p[1] = Byte(g), p[2] = Byte(b);
        }
    }
    return rgb;
}

// A colour chart: six hues in three strengths over a grey ramp.
Bytes Tiles(int w, int h) {
    Bytes rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int col = x * 6 / w, row = y * 4 / h;
            const bool border = x % (w / 6) < 3 || y % (h / 4) < 3;
            double r, g, b;
            if (border) {
                r = g = b = 20;
            } else if (row == 3) {
                r = g = b = 255.0 * x / (w - 1);
            } else {
                const double hue = col / 6.0 * 2 * kPi, strength = 1.0 - row * 0.3;
                r = 128 + 127 * strength * std::cos(hue);
                g = 128 + 127 * strength * std::cos(hue - 2 * kPi / 3);
                b = 128 + 127 * strength * std::cos(hue + 2 * kPi / 3);
            }
            uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = Byte(r), p[1] = Byte(g), p[2] = Byte(b);
        }
    }
    return rgb;
}

struct Shot {
    const char* date;
    uint32_t exposure_den; // exposure 1/den s
    uint32_t f_number_x10;
    uint32_t focal_mm;
    uint16_t iso;
    uint16_t flash; // EXIF Flash: bit 0 fired
    const char* comment;
};

// The sections a camera writes before the picture: EXIF (IFD0 and its EXIF sub-directory),
// then a comment.
Bytes CameraSections(const Shot& s) {
    const Bytes exif = jb::ExifPayload(
        jb::Order::Little,
        {jb::Ascii(0x010F, "Orvo"), jb::Ascii(0x0110, "Orvo Sample Camera"), jb::Short(0x0112, 1),
         jb::Ascii(0x0131, "orvo make_samples"), jb::Ascii(0x0132, s.date)},
        {jb::Rational(0x829A, 1, s.exposure_den), jb::Rational(0x829D, s.f_number_x10, 10),
         jb::Short(0x8827, s.iso), jb::Ascii(0x9003, s.date), jb::Short(0x9209, s.flash),
         jb::Rational(0x920A, s.focal_mm, 1)});
    return jb::Cat({jb::App1(exif), jb::Com(s.comment)});
}

// The synthetic RAW file's scene: hues across, from dark at the top to bright at the bottom.
std::array<double, 3> RawScene(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    const double hue = 2 * kPi * x / w, light = 0.15 + 0.85 * y / (h - 1.0);
    auto channel = [&](double shift) { return light * (0.5 + 0.5 * std::cos(hue - shift)); };
    return {channel(0), channel(2 * kPi / 3), channel(-2 * kPi / 3)};
}

bool Write(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_samples: cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_samples OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    const Shot sunset{
        "2024:06:21 21:04:10", 250, 80, 35, 100, 0, "An evening sea, drawn by tools/make_samples"};
    const Shot tiles{
        "2024:06:22 10:15:00", 60, 28, 50, 400, 1, "A colour chart, drawn by tools/make_samples"};
    dng::Options raw;
    raw.width = 160;
    raw.height = 112;
    raw.scene = [&](uint32_t x, uint32_t y) { return RawScene(x, y, raw.width, raw.height); };

    const bool ok =
        Write(dir + "/sunset.jpg",
              photo_jpeg::Encode(Sunset(480, 320), 480, 320, 85, CameraSections(sunset))) &&
        Write(dir + "/tiles.jpg",
              photo_jpeg::Encode(Tiles(360, 240), 360, 240, 85, CameraSections(tiles))) &&
        Write(dir + "/synthetic_raw.tif", dng::Build(raw));
    return ok ? 0 : 1;
}
