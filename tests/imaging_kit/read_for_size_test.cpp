// Reading for a size: the JPEG scale chosen for each wanted side, the picture it gives against
// the whole decode, and HEIF files with and without a thumbnail item, sound or not.
#include "kit_test_util.h"
#include "platform/imaging_kit/heif/isobmff_boxes.h"
#include "support/kit_memory_dest.h"

namespace kit_test {
namespace {

struct SizedRead {
    Picture picture;
    uint32_t full_width = 0, full_height = 0;
    uint32_t error = 0;
};

SizedRead ReadForSize(const std::vector<uint8_t>& bytes, uint32_t longer_side) {
    SizedRead r;
    HISSRC source = _IS3OpenMemorySource(bytes.data(), bytes.size());
    HGLOBAL block = _IS3ReadImageToRGBForSize(source, longer_side, &r.picture.width,
                                              &r.picture.height, &r.full_width, &r.full_height);
    r.error = _IS3GetLastError();
    if (block != nullptr) {
        const auto* px = static_cast<const uint8_t*>(block);
        r.picture.rgb.assign(px, px + size_t{r.picture.width} * r.picture.height * 3);
        GlobalFree(block);
    }
    _IS3CloseSource(source);
    return r;
}

std::vector<uint8_t> EncodeJpeg(const Picture& p) {
    const kit_support::Written written = kit_support::WriteToMemory([&](HISDEST dest) {
        return _IS3WriteJPG(dest, p.rgb.data(), p.width, p.height, 95, 24, nullptr, 0);
    });
    EXPECT_TRUE(written.ok);
    return written.bytes;
}

std::vector<uint8_t> EncodePng(const Picture& p) {
    const kit_support::Written written = kit_support::WriteToMemory([&](HISDEST dest) {
        return _IS3WritePNG(dest, p.rgb.data(), p.width, p.height, p.width * 3, 8, 0, nullptr, 2, 0,
                            nullptr, 0);
    });
    EXPECT_TRUE(written.ok);
    return written.bytes;
}

// Each pixel the mean of its k x k block (the blocks at the edges average what they have).
Picture BoxMean(const Picture& p, uint32_t k) {
    // The division rounds up, so a part block at the right or bottom edge still gives a pixel:
    // 1001 pixels in blocks of 8 give 126, the last of them from a single column.
    Picture out{(p.width + k - 1) / k, (p.height + k - 1) / k, {}};
    out.rgb.resize(size_t{out.width} * out.height * 3);
    for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                uint32_t sum = 0, n = 0;
                for (uint32_t v = y * k; v < std::min(p.height, (y + 1) * k); ++v)
                    for (uint32_t u = x * k; u < std::min(p.width, (x + 1) * k); ++u, ++n)
                        sum += p.rgb[(size_t{v} * p.width + u) * 3 + c];
                // Adding n / 2 before dividing rounds to the nearest value. n is the count of
                // pixels actually visited, which can be smaller than k * k at the edges.
                out.rgb[(size_t{y} * out.width + x) * 3 + c] =
                    static_cast<uint8_t>((sum + n / 2) / n);
            }
    return out;
}

// Smooth ramps: a block's mean is then what any scaled decode must give, up to rounding.
Picture Ramps(uint32_t width, uint32_t height) {
    // Both sides must be at least 2, as width - 1 and height - 1 are divisors.
    Picture p{width, height, std::vector<uint8_t>(size_t{width} * height * 3)};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* px = &p.rgb[(size_t{y} * width + x) * 3];
            px[0] = static_cast<uint8_t>(x * 255 / (width - 1));
            px[1] = static_cast<uint8_t>(y * 255 / (height - 1));
            px[2] = static_cast<uint8_t>((x + y) * 255 / (width + height - 2));
        }
    return p;
}

using KitReadForSizeTest = KitTest;

TEST_F(KitReadForSizeTest, JpegTakesTheSmallestScaleThatLeavesTwiceTheWantedSide) {
    // 1001 x 601: the scaled sides round up, as libjpeg rounds them.
    const Picture source = Ramps(1001, 601);
    const std::vector<uint8_t> jpeg = EncodeJpeg(source);
    const Picture whole = Decode(jpeg);
    struct Case {
        uint32_t longer_side, scale;
    };
    // The scale is the largest divisor of 1, 2, 4 and 8 that leaves the longer side at twice the
    // wanted one or more. For 250, 1001 / 2 rounds up to 501, which covers 500; for 251 it falls
    // short of 502, so the whole picture is read. For 63, 1001 / 8 gives 126, just enough, while
    // 64 needs 128 and takes 1/4. A wanted side of 0 asks for the whole picture.
    for (const Case c : {Case{0, 1}, Case{2000, 1}, Case{501, 1}, Case{250, 2}, Case{251, 1},
                         Case{125, 4}, Case{126, 2}, Case{63, 8}, Case{64, 4}, Case{1, 8}}) {
        SCOPED_TRACE("longer side " + std::to_string(c.longer_side));
        const SizedRead r = ReadForSize(jpeg, c.longer_side);
        ASSERT_EQ(r.error, 0u);
        EXPECT_EQ(r.full_width, 1001u);
        EXPECT_EQ(r.full_height, 601u);
        EXPECT_EQ(r.picture.width, (1001 + c.scale - 1) / c.scale);
        EXPECT_EQ(r.picture.height, (601 + c.scale - 1) / c.scale);
        // A scaled pixel is its block of the whole picture, up to the rounding of the DCT.
        const Difference d = Compare(r.picture, BoxMean(whole, c.scale));
        EXPECT_LT(d.mean, c.scale == 1 ? 0.01 : 1.0);
    }
}

TEST_F(KitReadForSizeTest, OtherFormatsAndDamagedJpegsReadAsAWhole) {
    const Picture source = Gradient(640, 480);
    // The PNG is not scaled, so asking for 16 still gives 640 x 480, and as PNG is lossless the
    // pixels must equal the source exactly.
    const SizedRead r = ReadForSize(EncodePng(source), 16);
    EXPECT_EQ(r.picture.width, 640u);
    EXPECT_EQ(r.full_width, 640u);
    EXPECT_EQ(r.picture.rgb, source.rgb);

    std::vector<uint8_t> cut = EncodeJpeg(source);
    // Half of the file keeps the header but loses picture data; the read must fail instead of
    // giving a partial picture.
    cut.resize(cut.size() / 2);
    const SizedRead refused = ReadForSize(cut, 16);
    EXPECT_TRUE(refused.picture.rgb.empty());
    EXPECT_EQ(refused.error, uint32_t{IS3_ERR_BAD_DATA});
}

TEST_F(KitReadForSizeTest, HeifGivesItsThumbnailItemWhenLargeEnough) {
    if (!HaveTool("heif-enc"))
        GTEST_SKIP() << "heif-enc is missing: libheif-examples (scripts/install-deps.sh test)";
    const Picture source = Ramps(800, 600);
    WriteFile(dir / "source.png", EncodePng(source));
    const std::string png = (dir / "source.png").string();
    // -t 320 stores a thumbnail with a longer side of 320, which makes 320 x 240 of 800 x 600. The
    // second file is made without one.
    ASSERT_TRUE(RunCommand("heif-enc -q 90 -t 320 " + png + " -o " + (dir / "thumb.heic").string() +
                           " >/dev/null"));
    ASSERT_TRUE(RunCommand("heif-enc -q 90 " + png + " -o " + (dir / "plain.heic").string() +
                           " >/dev/null"));
    const std::vector<uint8_t> with = ReadFile(dir / "thumb.heic");
    const std::vector<uint8_t> without = ReadFile(dir / "plain.heic");
    const Picture whole = Decode(with);
    ASSERT_EQ(whole.width, 800u);

    struct Case {
        const std::vector<uint8_t>* file;
        uint32_t longer_side, width, height;
    };
    // The thumbnail is taken when it is at least as large as the wanted side, without the factor
    // of two used for JPEG: 320 takes it, 321 reads the whole picture.
    for (const Case c :
         {Case{&with, 256, 320, 240}, Case{&with, 320, 320, 240}, Case{&with, 321, 800, 600},
          Case{&with, 0, 800, 600}, Case{&without, 256, 800, 600}}) {
        SCOPED_TRACE(std::string(c.file == &with ? "with" : "without") + " a thumbnail, side " +
                     std::to_string(c.longer_side));
        const SizedRead r = ReadForSize(*c.file, c.longer_side);
        ASSERT_EQ(r.error, 0u);
        EXPECT_EQ(r.picture.width, c.width);
        EXPECT_EQ(r.picture.height, c.height);
        // With a thumbnail the full size given is the thumbnail's own, 320 x 240, and not the 800
        // x 600 of the picture.
        EXPECT_EQ(r.full_width, c.width);
        EXPECT_EQ(r.full_height, c.height);
        if (c.width == 320) {
            // The thumbnail is the picture made smaller: its blocks of 2.5 pixels of the whole.
            Picture reduced = BoxMean(whole, 5);
            // 800 to 320 is a factor of 2.5, which no whole block fits. Blocks of 5 on the picture
            // and of 2 on the thumbnail both give 160 x 120, and can be compared.
            const Difference d = Compare(BoxMean(r.picture, 2), reduced);
            EXPECT_LT(d.mean, 2.0);
        }
    }
}

// The thumbnail's property of `type` in a file of heif-enc's (the primary item 1, its thumbnail
// item 2): where its body lies in the file.
std::span<uint8_t> ThumbnailProperty(std::vector<uint8_t>& file, const char (&type)[5]) {
    kit::heif::HeifMeta meta;
    EXPECT_TRUE(kit::heif::ReadHeifMeta(file, meta));
    const kit::heif::HeifItem* thumbnail = meta.Find(meta.primary == 1 ? 2 : 1);
    const kit::heif::Box* box =
        thumbnail != nullptr ? meta.Property(*thumbnail, kit::heif::FourCC(type)) : nullptr;
    if (box == nullptr)
        return {};
    return {file.data() + (box->body.data() - file.data()), box->body.size()};
}

// A thumbnail item is the primary picture made smaller only when it has its shape, its turns
// and mirrors, and decodes; otherwise the read for a size gives what the whole decode gives.
TEST_F(KitReadForSizeTest, HeifThumbnailsThatShowAnotherPictureAreNotTaken) {
    if (!HaveTool("heif-enc"))
        GTEST_SKIP() << "heif-enc is missing: libheif-examples (scripts/install-deps.sh test)";
    const Picture source = Ramps(800, 600);
    WriteFile(dir / "source.png", EncodePng(source));
    ASSERT_TRUE(RunCommand("heif-enc -q 90 -t 320 " + (dir / "source.png").string() + " -o " +
                           (dir / "thumb.heic").string() + " >/dev/null"));
    const std::vector<uint8_t> sound = ReadFile(dir / "thumb.heic");

    std::vector<uint8_t> square = sound; // the thumbnail says 320 x 320
    const std::span<uint8_t> ispe = ThumbnailProperty(square, "ispe");
    ASSERT_EQ(ispe.size(), 12u);
    ispe[10] = ispe[6];
    ispe[11] = ispe[7];
    std::vector<uint8_t> undecodable = sound; // the thumbnail's decoder set-up zeroed
    const std::span<uint8_t> hvcc = ThumbnailProperty(undecodable, "hvcC");
    ASSERT_FALSE(hvcc.empty());
    std::fill(hvcc.begin(), hvcc.end(), 0);

    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases = {{"square thumbnail", square}, {"undecodable", undecodable}};
    // The files of the faults' collection, where it is at hand: a thumbnail item whose extent
    // is empty, and primaries turned or mirrored by their own boxes while the thumbnail is not.
    const std::filesystem::path faults =
        std::filesystem::path(ORVO_SOURCE_DIR) / "../shared/faults/heif";
    for (const char* name : {"thumb_ispe_square", "thumb_len_zero", "thumb_hvcc_zeroed",
                             "irot_primary_only", "imir_primary_only"})
        if (std::filesystem::exists(faults / (std::string(name) + ".heic")))
            cases.push_back({name, ReadFile(faults / (std::string(name) + ".heic"))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture whole = Decode(c.file);
        ASSERT_GT(whole.width, 0u);
        const SizedRead r = ReadForSize(c.file, 100);
        ASSERT_EQ(r.error, 0u);
        EXPECT_EQ(r.picture.width, whole.width);
        EXPECT_EQ(r.picture.height, whole.height);
        EXPECT_EQ(r.picture.rgb, whole.rgb);
    }
    // The sound file still gives its thumbnail.
    EXPECT_EQ(ReadForSize(sound, 100).picture.width, 320u);
}

} // namespace
} // namespace kit_test
