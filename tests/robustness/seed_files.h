// One valid small file of each format the entry points read, for the mutation sweep: written
// by the kit's own writers (JPEG with an EXIF block, PNG, TIFF, PSD) or built in code (DNG).
#pragma once

#include "fixture_builders/dng_builder.h"
#include "fixture_builders/jpeg_builder.h"
#include "platform/imaging_kit/isource.h"
#include "support/kit_memory_dest.h"

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace seeds {

struct Seed {
    std::string name;
    std::vector<uint8_t> bytes;
};

using Bytes = std::vector<uint8_t>;

// Test names and messages show a seed by its name.
inline void PrintTo(const Seed& seed, std::ostream* out) {
    *out << seed.name;
}

// A 37 x 23 gradient: odd sizes, so no row or coding unit comes out even.
inline Bytes Gradient(uint32_t width, uint32_t height) {
    Bytes rgb(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            p[0] = uint8_t(x * 255 / width);
            p[1] = uint8_t(y * 255 / height);
            p[2] = uint8_t((x + y) * 7);
        }
    return rgb;
}

// Runs `write` on a memory destination and returns the bytes it wrote.
template <typename Write>
Bytes Written(Write&& write) {
    kit_support::Written written = kit_support::WriteToMemory(write);
    if (!written.ok)
        throw std::runtime_error("the kit could not write a seed file");
    return std::move(written.bytes);
}

// The seeds, made while the kit is initialised.
inline std::vector<Seed> AllSeeds() {
    namespace jb = jpeg_builder;
    _IS3Initialize();
    const uint32_t w = 37, h = 23;
    const Bytes rgb = Gradient(w, h);
    Bytes jpeg =
        Written([&](HISDEST d) { return _IS3WriteJPG(d, rgb.data(), w, h, 90, 24, nullptr, 0); });
    const Bytes exif = jb::ExifPayload(
        jb::Order::Big,
        {jb::Ascii(0x010F, "Maker"), jb::Ascii(0x0110, "Model One"), jb::Short(0x0112, 6),
         jb::Rational(0x011A, 72, 1), jb::Ascii(0x010E, "a description")},
        {jb::Rational(0x829A, 1, 125), jb::Rational(0x829D, 56, 10), jb::Short(0x8827, 200),
         jb::Ascii(0x9003, "2026:12:22 10:11:12"), jb::Short(0x9209, 1),
         jb::Rational(0x920A, 50, 1), jb::Long(0xA002, w), jb::Long(0xA003, h)});
    // The EXIF block goes right after the start of image, where cameras put it.
    const Bytes app1 = jb::App1(exif);
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    std::vector<Seed> seeds = {
        {"jpeg_exif", jpeg},
        {"png", Written([&](HISDEST d) {
             return _IS3WritePNG(d, rgb.data(), w, h, w * 3, 8, 0, nullptr, 2, 0.0, nullptr, 0);
         })},
        {"tiff", Written([&](HISDEST d) {
             return _IS3WriteTIFF(d, rgb.data(), w, h, 24, nullptr, 1, nullptr, 0);
         })},
        {"psd",
         Written([&](HISDEST d) { return _IS3WritePSD(d, rgb.data(), w, h, 24, nullptr, 0); })},
        {"dng", dng::Build(dng::Options{})},
    };
    _IS3Exit();
    return seeds;
}

} // namespace seeds
