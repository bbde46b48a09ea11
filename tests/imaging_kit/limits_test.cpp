// Pictures beyond the pixel limit or the 32-bit byte count are refused from their header,
// before any pixel memory: small files that declare enormous sizes.
#include "kit_test_util.h"
#include "support/kit_memory_dest.h"

#include "platform/win32/global_memory.h"

#include <sys/resource.h>

namespace kit_test {
namespace {

class KitLimitsTest : public KitTest {
protected:
    void TearDown() override {
        _IS3SetMaxPixels(500'000'000);
        KitTest::TearDown();
    }
};

std::vector<uint8_t> Encoded(int (*write)(HISDEST, const Picture&), const Picture& p) {
    const kit_support::Written written =
        kit_support::WriteToMemory([&](HISDEST dest) { return write(dest, p); });
    EXPECT_TRUE(written.ok);
    return written.bytes;
}

void Put16Be(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
void Put32Be(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Put16Be(b, at, v >> 16);
    Put16Be(b, at + 2, v & 0xFFFF);
}
void Put32Le(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A small JPEG of the kit's own whose frame header (SOF0) declares another size.
std::vector<uint8_t> JpegDeclaring(uint16_t width, uint16_t height) {
    auto jpeg = Encoded(
        [](HISDEST d, const Picture& p) {
            return _IS3WriteJPG(d, p.rgb.data(), p.width, p.height, 80, 24, nullptr, 0);
        },
        Gradient(16, 16));
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            Put16Be(jpeg, i + 5, height);
            Put16Be(jpeg, i + 7, width);
            break;
        }
    }
    return jpeg;
}

size_t PeakRssKb() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<size_t>(usage.ru_maxrss);
}

TEST_F(KitLimitsTest, ATinyJpegDeclaring65500By65500IsRefusedWithoutAllocating) {
    const auto jpeg = JpegDeclaring(65500, 65500);
    ASSERT_LT(jpeg.size(), 3000u);
    const size_t blocks = GlobalLiveBlocks();
    const size_t rss = PeakRssKb();
    uint32_t error = 0;
    EXPECT_EQ(Decode(jpeg, &error).width, 0u);
    EXPECT_EQ(error, uint32_t{IS3_ERR_TOO_LARGE});
    EXPECT_EQ(GlobalLiveBlocks(), blocks);
    EXPECT_LT(PeakRssKb() - rss, 16u * 1024) << "kB of new peak memory";
    // The transform, which keeps every coefficient, refuses it too.
    HISSRC source = _IS3OpenMemorySource(jpeg.data(), jpeg.size());
    HISDEST dest = _IS3OpenMemoryDest();
    EXPECT_EQ(_IS3JPGTransform(source, dest, 5), 0);
    EXPECT_EQ(_IS3GetLastError(), uint32_t{IS3_ERR_TOO_LARGE});
    _IS3CloseDest(dest);
    _IS3CloseSource(source);
}

// Each format's header, patched to declare 60000 x 60000 pixels (3.6 gigapixels): refused by
// the default limit, whatever else is in the file.
TEST_F(KitLimitsTest, EveryFormatChecksTheDeclaredSizeFirst) {
    const Picture p = Gradient(16, 16);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    auto png = Encoded(
        [](HISDEST d, const Picture& q) {
            return _IS3WritePNG(d, q.rgb.data(), q.width, q.height, q.width * 3, 8, 0, nullptr, 2,
                                0.0, nullptr, 0);
        },
        p);
    Put32Be(png, 16, 60000);
    Put32Be(png, 20, 60000); // the IHDR CRC no longer matches: the size must be refused first
    auto psd = Encoded(
        [](HISDEST d, const Picture& q) {
            return _IS3WritePSD(d, q.rgb.data(), q.width, q.height, 24, nullptr, 0);
        },
        p);
    Put32Be(psd, 14, 60000);
    Put32Be(psd, 18, 60000);
    auto tiff = Encoded(
        [](HISDEST d, const Picture& q) {
            return _IS3WriteTIFF(d, q.rgb.data(), q.width, q.height, 24, nullptr, 1, nullptr, 0);
        },
        p);
    // Width and length are the first two entries of the kit's directory, as LONG values.
    const uint32_t ifd = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | uint32_t{tiff[7]} << 24;
    for (size_t e = 0; e < 2; ++e) {
        const size_t entry = ifd + 2 + 12 * e;
        tiff[entry + 2] = 4; // type LONG
        tiff[entry + 3] = 0;
        Put32Le(tiff, entry + 8, 60000);
    }
    std::vector<uint8_t> bmp(54, 0);
    bmp[0] = 'B', bmp[1] = 'M';
    Put32Le(bmp, 10, 54);
    Put32Le(bmp, 14, 40);
    Put32Le(bmp, 18, 60000);
    Put32Le(bmp, 22, 60000);
    bmp[26] = 1, bmp[28] = 24;
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 0x60, 0xEA, 0x60, 0xEA, 0,   0,
                                0,   ',', 0,   0,   0,   0,   0x60, 0xEA, 0x60, 0xEA, 0x80};
    gif.resize(gif.size() + 6, 0);
    gif.insert(gif.end(), {2, 2, 0x4C, 0x01, 0, ';'});
    const Case cases[] = {
        {"jpeg", JpegDeclaring(60000, 60000)},
        {"png", png},
        {"psd", psd},
        {"tiff", tiff},
        {"bmp", bmp},
        {"gif", gif},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t blocks = GlobalLiveBlocks();
        uint32_t error = 0;
        EXPECT_EQ(Decode(c.bytes, &error).width, 0u);
        EXPECT_EQ(error, uint32_t{IS3_ERR_TOO_LARGE}) << _IS3GetErrorText(error);
        EXPECT_EQ(GlobalLiveBlocks(), blocks);
    }
}

TEST_F(KitLimitsTest, ThePixelLimitIsTheCallersAndTheByteCountStaysBelow32Bits) {
    EXPECT_EQ(_IS3GetMaxPixels(), 500'000'000u);
    const auto jpeg = JpegDeclaring(16, 16);
    _IS3SetMaxPixels(255);
    uint32_t error = 0;
    EXPECT_EQ(Decode(jpeg, &error).width, 0u);
    EXPECT_EQ(error, uint32_t{IS3_ERR_TOO_LARGE});
    _IS3SetMaxPixels(256);
    EXPECT_EQ(Decode(jpeg, &error).width, 16u);
    // Raised beyond what 32 bits can count at 3 bytes a pixel (1 431 655 765 pixels), the
    // byte count still refuses: 40000 x 40000 x 3 is 4.8 GB.
    _IS3SetMaxPixels(UINT64_MAX);
    EXPECT_EQ(Decode(JpegDeclaring(40000, 40000), &error).width, 0u);
    EXPECT_EQ(error, uint32_t{IS3_ERR_TOO_LARGE});
}

} // namespace
} // namespace kit_test
