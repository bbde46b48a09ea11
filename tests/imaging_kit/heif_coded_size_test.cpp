// The coded frame sizes of HEIF files against their declared sizes: the HEVC and AV1 header
// parsers on headers built bit by bit, files made by heif-enc (read as before, and refused once
// their declared size is shrunk below what they code), and the files fuzzing found.
#include "kit_test_util.h"

#include "platform/imaging_kit/heif/heif_coded_size.h"

#include <algorithm>
#include <cstring>

namespace kit_test {
namespace {

class BitWriter {
public:
    void Put(uint64_t value, unsigned bits) {
        for (unsigned i = bits; i-- > 0;) {
            if (used_ % 8 == 0)
                bytes_.push_back(0);
            bytes_.back() |= uint8_t(((value >> i) & 1) << (7 - used_ % 8));
            ++used_;
        }
    }
    void Ue(uint64_t value) {
        unsigned bits = 0;
        while ((value + 1) >> (bits + 1))
            ++bits;
        Put(0, bits);
        Put(value + 1, bits + 1);
    }
    // rbsp_trailing_bits: a one bit, then zeros to the byte's end.
    std::vector<uint8_t> Finish() {
        Put(1, 1);
        return bytes_;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t used_ = 0;
};

struct SpsCase {
    const char* what;
    unsigned max_sub_layers_minus1;
    bool sub_profile, sub_level;
    unsigned chroma_format_idc;
    uint64_t width, height;
    size_t keep; // bytes of the NAL unit kept, 0 for all
    bool parses;
};

// An SPS NAL unit as an encoder writes it: the all-zero constraint flags of the profile make
// runs of zero bytes, which are escaped with emulation prevention bytes (H.265 7.4.2).
std::vector<uint8_t> Sps(const SpsCase& c) {
    BitWriter w;
    w.Put(0, 4);
    w.Put(c.max_sub_layers_minus1, 3);
    w.Put(1, 1);
    const auto profile = [&w] {
        w.Put(1, 8);           // profile space, tier, Main
        w.Put(0x60000000, 32); // compatibility
        w.Put(0, 48);          // constraint flags
    };
    profile();
    w.Put(90, 8);
    for (unsigned i = 0; i < c.max_sub_layers_minus1; ++i) {
        w.Put(c.sub_profile, 1);
        w.Put(c.sub_level, 1);
    }
    if (c.max_sub_layers_minus1 > 0)
        w.Put(0, 2 * (8 - c.max_sub_layers_minus1));
    for (unsigned i = 0; i < c.max_sub_layers_minus1; ++i) {
        if (c.sub_profile)
            profile();
        if (c.sub_level)
            w.Put(60, 8);
    }
    w.Ue(0);
    w.Ue(c.chroma_format_idc);
    if (c.chroma_format_idc == 3)
        w.Put(0, 1);
    w.Ue(c.width);
    w.Ue(c.height);
    w.Put(0, 1); // conformance_window_flag
    std::vector<uint8_t> nal = {0x42, 0x01};
    unsigned zeros = 0;
    for (const uint8_t b : w.Finish()) {
        if (zeros == 2 && b <= 3) {
            nal.push_back(3);
            zeros = 0;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        nal.push_back(b);
    }
    if (c.keep != 0)
        nal.resize(c.keep);
    return nal;
}

TEST(HevcSpsSize, ReadsThePictureSizePastTheProfileAndSubLayers) {
    const SpsCase cases[] = {
        {"one layer, 4:2:0", 0, false, false, 1, 4032, 3024, 0, true},
        {"three sub-layers with profile and level", 2, true, true, 1, 640, 480, 0, true},
        {"seven sub-layers, profile only", 6, true, false, 1, 65472, 64, 0, true},
        {"seven sub-layers, level only", 6, false, true, 1, 64, 65472, 0, true},
        {"4:4:4 with its extra flag", 0, false, false, 3, 1920, 1088, 0, true},
        {"a width far past what libheif caps", 0, false, false, 1, 0xFFFFFFF0u, 16, 0, true},
        {"cut inside the profile", 2, true, true, 1, 640, 480, 12, false},
        {"cut inside the width", 0, false, false, 1, 4032, 3024, 18, false},
        {"reserved sub-layer count", 7, false, false, 1, 64, 64, 0, false},
    };
    for (const SpsCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto nal = Sps(c);
        const auto size = kit::heif::HevcSpsSize(nal);
        ASSERT_EQ(size.has_value(), c.parses);
        if (c.parses) {
            EXPECT_EQ(size->width, c.width);
            EXPECT_EQ(size->height, c.height);
        }
    }
    // The escapes are there to be removed: the first case has runs of zeros in its profile.
    const auto nal = Sps(cases[0]);
    const uint8_t escape[] = {0, 0, 3};
    EXPECT_NE(std::search(nal.begin(), nal.end(), std::begin(escape), std::end(escape)), nal.end());
}

struct Av1Case {
    const char* what;
    bool reduced;
    bool timing, decoder_model, display_delay;
    unsigned operating_points;
    unsigned level; // above 7 adds a tier bit
    uint64_t width, height;
    size_t keep;
    bool parses;
};

std::vector<uint8_t> SequenceHeader(const Av1Case& c) {
    BitWriter w;
    w.Put(0, 3); // seq_profile
    w.Put(1, 1); // still_picture
    w.Put(c.reduced, 1);
    if (c.reduced) {
        w.Put(c.level, 5);
    } else {
        w.Put(c.timing, 1);
        if (c.timing) {
            w.Put(1001, 32);
            w.Put(60000, 32);
            w.Put(1, 1);
            w.Put(0, 4); // uvlc of 30: four zeros, then 11111
            w.Put(31, 5);
            w.Put(c.decoder_model, 1);
            if (c.decoder_model) {
                w.Put(9, 5); // buffer delays of 10 bits
                w.Put(1000, 32);
                w.Put(31, 5);
                w.Put(31, 5);
            }
        }
        w.Put(c.display_delay, 1);
        w.Put(c.operating_points - 1, 5);
        for (unsigned i = 0; i < c.operating_points; ++i) {
            w.Put(0x101, 12);
            w.Put(c.level, 5);
            if (c.level > 7)
                w.Put(1, 1);
            if (c.decoder_model) {
                w.Put(1, 1);
                w.Put(500, 10);
                w.Put(300, 10);
                w.Put(0, 1);
            }
            if (c.display_delay) {
                w.Put(1, 1);
                w.Put(9, 4);
            }
        }
    }
    w.Put(15, 4); // 16 bits each
    w.Put(15, 4);
    w.Put(c.width - 1, 16);
    w.Put(c.height - 1, 16);
    w.Put(0, 1); // frame_id_numbers_present_flag
    auto bytes = w.Finish();
    if (c.keep != 0)
        bytes.resize(c.keep);
    return bytes;
}

TEST(Av1SequenceHeaderSize, ReadsTheLargestFrameSizePastTimingAndOperatingPoints) {
    const Av1Case cases[] = {
        {"reduced still picture header", true, false, false, false, 1, 12, 4032, 3024, 0, true},
        {"one operating point", false, false, false, false, 1, 5, 640, 480, 0, true},
        {"timing, decoder model, display delay, tiers", false, true, true, true, 3, 12, 1920, 1080,
         0, true},
        {"the largest frame", false, false, false, false, 1, 5, 65536, 65536, 0, true},
        {"cut before the height", true, false, false, false, 1, 12, 4032, 3024, 4, false},
        {"cut inside the operating points", false, true, true, true, 3, 12, 1920, 1080, 14, false},
    };
    for (const Av1Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto size = kit::heif::Av1SequenceHeaderSize(SequenceHeader(c));
        ASSERT_EQ(size.has_value(), c.parses);
        if (c.parses) {
            EXPECT_EQ(size->width, c.width);
            EXPECT_EQ(size->height, c.height);
        }
    }
}

class HeifCodedSizeFiles : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        if (!HaveTool("heif-enc") || !HaveTool("convert"))
            GTEST_SKIP() << "needs heif-enc and ImageMagick (scripts/install-deps.sh test)";
    }
    // A gradient of `size` ("WxH") through heif-enc with `options`.
    std::vector<uint8_t> Encode(const std::string& size, const std::string& options) {
        const auto png = dir / (size + ".png");
        const auto out =
            dir / (size + (options.find("-A") != std::string::npos ? ".avif" : ".heic"));
        EXPECT_TRUE(RunCommand("convert -size " + size +
                               " gradient:red-blue PNG24:" + png.string() + " && heif-enc -q 50 " +
                               options + " " + png.string() + " -o " + out.string()));
        return ReadFile(out);
    }
};

// The bytes of the first 'ispe' property: its width and height, or its type.
void PatchIspe(std::vector<uint8_t>& file, uint32_t width, uint32_t height, bool drop = false) {
    const char tag[] = "ispe";
    auto at = std::search(file.begin(), file.end(), tag, tag + 4);
    ASSERT_NE(at, file.end());
    if (drop) {
        *at = 'x'; // an unknown property: the item declares no size
        return;
    }
    uint8_t* p = &*at + 8;
    for (uint32_t v : {width, height}) {
        for (int i = 3; i >= 0; --i)
            *p++ = uint8_t(v >> (8 * i));
    }
}

TEST_F(HeifCodedSizeFiles, EncodedFilesReadAndShrunkDeclarationsAreRefused) {
    struct Made {
        const char* what;
        std::string size, options;
        uint32_t width, height;
    };
    const Made made[] = {
        {"HEIC", "640x480", "", 640, 480},
        {"HEIC of odd size: a grid over a padded tile", "333x217", "", 333, 217},
        {"AVIF", "640x480", "-A", 640, 480},
        {"AVIF of odd size", "333x217", "-A", 333, 217},
    };
    for (const Made& m : made) {
        SCOPED_TRACE(m.what);
        const auto file = Encode(m.size, m.options);
        EXPECT_EQ(kit::heif::CheckHeifCodedSizes(file, 500'000'000), uint32_t{IS3_ERR_OK});
        uint32_t error = 99;
        const Picture got = Decode(file, &error);
        EXPECT_EQ(error, 0u) << _IS3GetErrorText(error);
        EXPECT_EQ(got.width, m.width);
        EXPECT_EQ(got.height, m.height);
    }
    for (const char* options : {"", "-A"}) {
        SCOPED_TRACE(*options ? "AVIF" : "HEIC");
        const auto file = Encode("640x480", options);
        // 385 x 257 with its slack (rounded up to 128, plus 128) still holds a frame of
        // 640 x 480 ...
        auto edge = file;
        PatchIspe(edge, 385, 257);
        EXPECT_EQ(kit::heif::CheckHeifCodedSizes(edge, 500'000'000), uint32_t{IS3_ERR_OK});
        // ... in either orientation; one sample less does not.
        PatchIspe(edge, 257, 385);
        EXPECT_EQ(kit::heif::CheckHeifCodedSizes(edge, 500'000'000), uint32_t{IS3_ERR_OK});
        auto shrunk = file;
        PatchIspe(shrunk, 384, 257);
        EXPECT_EQ(kit::heif::CheckHeifCodedSizes(shrunk, 500'000'000), uint32_t{IS3_ERR_BAD_DATA});
        uint32_t error = 0;
        EXPECT_EQ(Decode(shrunk, &error).width, 0u);
        EXPECT_EQ(error, uint32_t{IS3_ERR_BAD_DATA});
        // Without a declared size the coded frame answers to the pixel limit.
        auto undeclared = file;
        PatchIspe(undeclared, 0, 0, true);
        EXPECT_EQ(kit::heif::CheckHeifCodedSizes(undeclared, 640 * 480), uint32_t{IS3_ERR_OK});
        EXPECT_EQ(kit::heif::CheckHeifCodedSizes(undeclared, 640 * 480 - 1),
                  uint32_t{IS3_ERR_TOO_LARGE});
    }
}

// Found by fuzzing: a frame or a grid canvas of gigabytes behind a declared size of a few
// thousand pixels, and an identity item over an item that is no picture (libheif 1.15 aborts
// on it). Refused before the codec runs.
TEST_F(KitTest, FuzzedHeifFilesWithOversizedFramesAreRefused) {
    const auto folder = std::filesystem::path(ORVO_TEST_DATA_DIR) / "heif_refused";
    for (const char* name :
         {"avif-coded-frame-larger-than-declared", "heic-grid-canvas-larger-than-declared",
          "heic-grid-canvas-larger-than-declared-2", "heic-identity-of-an-item-of-unknown-type",
          "heic-identity-of-a-jpeg-item"}) {
        SCOPED_TRACE(name);
        const auto file = ReadFile(folder / name);
        ASSERT_FALSE(file.empty());
        uint32_t error = 0;
        EXPECT_EQ(Decode(file, &error).width, 0u);
        EXPECT_EQ(error, uint32_t{IS3_ERR_BAD_DATA});
    }
}

} // namespace
} // namespace kit_test
