// The real camera files of the shared RAW folder: the decodable ones at their sizes, full and half,
// and the metadata-only (stripped) ones refused.
#include "raw_fixture.h"

#include "fixture_builders/libraw_reference.h"

#include <filesystem>

namespace rawtest {
namespace {

bool HaveSamples() {
    return std::filesystem::exists(SharedRaw("README.md"));
}

// The average brightness: a picture, neither black nor white.
double MeanLevel(const Picture& p) {
    const std::vector<uint8_t> bytes = p.bytes();
    double sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    return sum / static_cast<double>(bytes.size());
}

struct Sample {
    const char* path;
    uint32_t width, height;           // full size
    uint32_t half_width, half_height; // half size
    bool decode_full;                 // a full decode or two is enough for the suite
};

const Sample kSamples[] = {
    {"crw/canon_eos_d30_gil.crw", 2176, 1448, 1088, 724, false},
    {"crw/canon_eos_d30_imagemeta.crw", 2176, 1448, 1088, 724, false},
    {"nef/nikon_d1.nef", 2012, 1324, 1006, 662, true},
    {"nef/nikon_coolscan_iv_scanner.nef", 869, 593, 869, 593, true},
    {"dng/blackmagic_pocket4k.dng", 4128, 2176, 2064, 1088, false},
    {"other/kodak_dc50.kdc", 768, 512, 384, 256, true},
    {"other/kodak_c330.raw", 1216, 912, 1216, 912, false},
};

TEST_F(RawDecoderTest, RealSamplesDecodeToTheirSizes) {
    if (!HaveSamples())
        GTEST_SKIP() << "no RAW samples at " << SharedRaw("");
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.path);
        const Picture half = DecodeFile(SharedRaw(s.path), kPreview);
        ASSERT_TRUE(half);
        EXPECT_EQ(half.width, s.half_width);
        EXPECT_EQ(half.height, s.half_height);
        EXPECT_GT(MeanLevel(half), 10);
        EXPECT_LT(MeanLevel(half), 245);
        if (!s.decode_full)
            continue;
        const Picture full = DecodeFile(SharedRaw(s.path), kFullCameraWb);
        ASSERT_TRUE(full);
        EXPECT_EQ(full.width, s.width);
        EXPECT_EQ(full.height, s.height);
    }
}

// Each with its reason: the metadata-only files lack their image data, the X3F files have no
// decoder in Debian's LibRaw.
TEST_F(RawDecoderTest, StrippedSamplesAreRefusedWithTheirReason) {
    if (!HaveSamples())
        GTEST_SKIP() << "no RAW samples at " << SharedRaw("");
    constexpr uint32_t damaged = SARAW_ERR_DAMAGED;
    const struct {
        const char* path;
        uint32_t reason;
    } cases[] = {
        {"crw/canon_300d_stripped_exiftool.crw", damaged},
        {"nef/nikon_d70_stripped_exiftool.nef", damaged},
        // LibRaw takes it for no camera it knows.
        {"cr2/canon_stripped_exiftool.cr2", SARAW_ERR_UNSUPPORTED},
        {"raf/fuji_s5pro_stripped_exiftool.raf", damaged},
        {"x3f/sigma_dp2_stripped_exiftool.x3f", SARAW_ERR_NO_X3F_DECODER},
        {"x3f/sigma_stripped_exiftool.x3f", SARAW_ERR_NO_X3F_DECODER},
        {"dng/canon_350d_stripped_exiftool.dng", damaged},
        {"dng/iphone12pro_stripped_exiv2.dng", damaged},
    };
    for (const auto& c : cases) {
        for (const uint32_t flags : {kPreview, kFullCameraWb}) {
            const Picture p = DecodeFile(SharedRaw(c.path), flags);
            EXPECT_FALSE(p) << c.path << ", flags " << flags;
            EXPECT_EQ(p.error, c.reason) << c.path << ": " << p.reason;
            EXPECT_FALSE(p.reason.empty()) << c.path;
        }
    }
}

// LibRaw reading the file itself, with the settings the decoder passes for the flag word 52.
std::vector<uint8_t> LibRawPreview(const std::string& path, uint32_t& width, uint32_t& height) {
    const LibRawImage image = LibRawDecode(path, true);
    if (!image)
        return {};
    width = image->width;
    height = image->height;
    return std::vector<uint8_t>(image->data, image->data + image->data_size);
}

// Read through the kit's hooks, with no contrast curve, the picture is LibRaw's own, bit for bit:
// the stream gives LibRaw the file as it is. The D500's is a lossy DNG of two 304 x 400 tiles,
// whose tiles are checked before LibRaw reads them (and whose opcodes LibRaw renders very dark).
TEST_F(RawDecoderTest, PicturesAreLibRawsOwnWhenReadThroughTheHooks) {
    if (!HaveSamples())
        GTEST_SKIP() << "no RAW samples at " << SharedRaw("");
    for (const char* path :
         {"crw/canon_eos_d30_gil.crw", "nef/nikon_d1.nef", "dng/nikon_d500_lossy_magicknet.dng"}) {
        SCOPED_TRACE(path);
        const Picture ours = DecodeFile(SharedRaw(path), kPreview, {0.0, 1.0, 1.0, 1.0});
        ASSERT_TRUE(ours);
        uint32_t width = 0, height = 0;
        const std::vector<uint8_t> theirs = LibRawPreview(SharedRaw(path), width, height);
        EXPECT_EQ(ours.width, width);
        EXPECT_EQ(ours.height, height);
        EXPECT_TRUE(ours.bytes() == theirs) << "the pixels differ from LibRaw's";
    }
}

} // namespace
} // namespace rawtest
