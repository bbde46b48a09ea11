// Lossy DNG files (linear RGB in 8-bit JPEG tiles): decoded, and refused before LibRaw unpacks a
// damaged tile (LibRaw 0.20 loses its JPEG decompressor's memory on some faults; the sanitizer
// build's leak check and scripts/memcheck.sh catch a tile that reaches it).
#include "fixture_builders/dng_builder.h"
#include "raw_fixture.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace rawtest {
namespace {

std::vector<uint8_t> Lossy(dng::ByteOrder order = dng::ByteOrder::Little) {
    dng::Options options;
    options.mosaic = dng::Mosaic::LossyRgb;
    options.order = order;
    return dng::Build(options);
}

// Where each JPEG tile starts (its start-of-image marker), in file order.
std::vector<size_t> TileStarts(const std::vector<uint8_t>& file) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] == 0xD8 && file[i + 2] == 0xFF)
            starts.push_back(i);
    }
    return starts;
}

// The first marker `marker` at or after `from`.
size_t Find(const std::vector<uint8_t>& file, size_t from, uint8_t marker) {
    for (size_t i = from; i + 1 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] == marker)
            return i;
    }
    return file.size();
}

TEST_F(RawDecoderTest, LossyDngTilesDecodeToTheirPicture) {
    for (const auto order : {dng::ByteOrder::Little, dng::ByteOrder::Big}) {
        const std::vector<uint8_t> file = Lossy(order);
        ASSERT_EQ(TileStarts(file).size(), 4u);
        for (const uint32_t flags : {kFullCameraWb, kPreview}) {
            const Picture p = DecodeBytes(file, flags);
            ASSERT_TRUE(p) << "flags " << flags;
            // Linear data has no mosaic to halve: both decodings are of every pixel.
            EXPECT_EQ(p.width, 64u);
            EXPECT_EQ(p.height, 48u);
            // The quadrants: red, green, blue, white, within JPEG's and the tone curve's error.
            const auto near = [](std::array<int, 3> got, std::array<int, 3> want) {
                for (size_t c = 0; c < 3; ++c)
                    if (std::abs(got[c] - want[c]) > 24)
                        return false;
                return true;
            };
            EXPECT_TRUE(near(p.at(p.width / 4, p.height / 4), {255, 0, 0}));
            EXPECT_TRUE(near(p.at(p.width * 3 / 4, p.height / 4), {0, 255, 0}));
            EXPECT_TRUE(near(p.at(p.width / 4, p.height * 3 / 4), {0, 0, 255}));
            EXPECT_TRUE(near(p.at(p.width * 3 / 4, p.height * 3 / 4), {255, 255, 255}));
        }
    }
}

TEST_F(RawDecoderTest, LossyDngWithADamagedTileIsRefusedBeforeItIsUnpacked) {
    const std::vector<uint8_t> good = Lossy();
    const std::vector<size_t> tiles = TileStarts(good);
    const size_t second = tiles[1], last = tiles.back();
    const struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        // Faults met while the header is read or the decoding starts: those LibRaw leaks on.
        {"a lossless frame in place of a baseline one",
         [&](auto& f) { f[Find(f, second, 0xC0) + 1] = 0xC3; }},
        {"a frame of 12-bit samples", [&](auto& f) { f[Find(f, second, 0xC0) + 4] = 12; }},
        {"a scan of a component the frame does not have",
         [&](auto& f) { f[Find(f, second, 0xDA) + 5] = 9; }},
        {"a Huffman table of too many codes",
         [&](auto& f) { std::fill_n(f.begin() + Find(f, second, 0xC4) + 5, 16, 0xFF); }},
        {"no start-of-image", [&](auto& f) { f[second + 1] = 0x00; }},
        // Faults in the compressed data, which LibRaw decodes to a wrong picture.
        {"the last tile cut short", [&](auto& f) { f.resize(last + (f.size() - last) / 2); }},
        {"a restart marker in the data",
         [&](auto& f) {
             f[Find(f, second, 0xDA) + 20] = 0xFF, f[Find(f, second, 0xDA) + 21] = 0xD3;
         }},
        {"a tile of one component", [&](auto& f) { f[Find(f, second, 0xC0) + 9] = 1; }},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> file = good;
        c.damage(file);
        for (const uint32_t flags : {kFullCameraWb, kPreview})
            EXPECT_FALSE(DecodeBytes(file, flags)) << c.what << ", flags " << flags;
    }
    // A table of tiles that points outside the file, or at no JPEG data.
    for (const int64_t offset : {int64_t{1} << 30, int64_t{8}}) {
        dng::Options options;
        options.mosaic = dng::Mosaic::LossyRgb;
        options.replace[dng::TileOffsets] = {dng::LONG, {offset, offset, offset, offset}, {}};
        EXPECT_FALSE(DecodeBytes(dng::Build(options), kFullCameraWb)) << offset;
    }
}

} // namespace
} // namespace rawtest
