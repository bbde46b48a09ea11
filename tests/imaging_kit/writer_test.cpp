// The four writers: round trips through the kit's readers, and every file read back by an
// independent reader (Pillow; ImageMagick as well for PSD) with the right size and pixels.
#include "kit_test_util.h"
#include "support/kit_memory_dest.h"

#include <cstring>

namespace kit_test {
namespace {

using KitWriterTest = KitTest;

enum class Format { kTiffNone, kTiffLzw, kTiffDeflate, kPsd, kPng, kJpeg };

struct Case {
    Format format;
    const char* file;
    double max_mean; // 0: lossless
};

const Case kCases[] = {
    {Format::kTiffNone, "none.tif", 0},       {Format::kTiffLzw, "lzw.tif", 0},
    {Format::kTiffDeflate, "deflate.tif", 0}, {Format::kPsd, "picture.psd", 0},
    {Format::kPng, "picture.png", 0},         {Format::kJpeg, "picture.jpg", 12},
};

int Write(Format format, HISDEST dest, const Picture& p) {
    switch (format) {
    case Format::kTiffNone:
        return _IS3WriteTIFF(dest, p.rgb.data(), p.width, p.height, 24, nullptr, 1, nullptr, 0);
    case Format::kTiffLzw:
        return _IS3WriteTIFF(dest, p.rgb.data(), p.width, p.height, 24, nullptr, 5, nullptr, 0);
    case Format::kTiffDeflate:
        return _IS3WriteTIFF(dest, p.rgb.data(), p.width, p.height, 24, nullptr, 8, nullptr, 0);
    case Format::kPsd:
        return _IS3WritePSD(dest, p.rgb.data(), p.width, p.height, 24, nullptr, 0);
    case Format::kPng:
        return _IS3WritePNG(dest, p.rgb.data(), p.width, p.height, p.width * 3, 8, 0, nullptr, 2,
                            0.0, nullptr, 0);
    case Format::kJpeg:
        return _IS3WriteJPG(dest, p.rgb.data(), p.width, p.height, 80, 24, nullptr, 0);
    }
    return 0;
}

bool WriteFileWith(Format format, const std::filesystem::path& path, const Picture& p) {
    HISDEST dest = _IS3OpenFileDest(path.c_str(), 0);
    if (dest == nullptr)
        return false;
    const int written = Write(format, dest, p);
    return _IS3CloseDest(dest) != 0 && written != 0;
}

TEST_F(KitWriterTest, FilesReadBackByTheKitAndByAnIndependentReader) {
    std::string checks;
    // Odd sizes: rows that no strip, block or coding unit divides evenly; a long thin picture.
    for (const auto& [w, h] : {std::pair{97u, 61u}, std::pair{1u, 1u}, std::pair{1500u, 3u}}) {
        const Picture p = Gradient(w, h);
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        const auto reference = dir / (size + ".rgb");
        WriteFile(reference, p.rgb);
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.file) + " " + size);
            const auto path = dir / (size + "-" + c.file);
            ASSERT_TRUE(WriteFileWith(c.format, path, p));
            const Picture back = DecodeFile(path);
            ASSERT_EQ(back.width, w);
            ASSERT_EQ(back.height, h);
            // JPEG loses more in a picture less than a coding unit (16 rows) tall, where the
            // chroma of the partial unit is spread over it (1500 x 3 measures 21.8): three times
            // the bound there, which a wrong or garbled picture still exceeds.
            const double bound = c.max_mean == 0 ? 0 : (h >= 16 ? c.max_mean : 3 * c.max_mean);
            EXPECT_LE(Compare(back, p).mean, bound);
            checks += " " + path.string() + " " + reference.string() + " " + std::to_string(w) +
                      " " + std::to_string(h) + " " + std::to_string(bound);
        }
    }
    EXPECT_TRUE(RunCommand(std::string(kPython) + " " + ORVO_SOURCE_DIR +
                           "/tests/imaging_kit/check_with_pillow.py" + checks));
}

// The PNG header says what the options plainly mean, and no chunk the caller did not ask for.
TEST_F(KitWriterTest, PngIsEightBitTruecolourWithNoGammaPaletteOrResolution) {
    const Picture p = Gradient(40, 30);
    ASSERT_TRUE(WriteFileWith(Format::kPng, dir / "p.png", p));
    const auto png = ReadFile(dir / "p.png");
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png[24], 8); // bit depth
    EXPECT_EQ(png[25], 2); // colour type: truecolour
    EXPECT_EQ(png[28], 0); // no interlace
    std::vector<std::string> chunks;
    for (size_t at = 8; at + 8 <= png.size();) {
        const size_t length = size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 |
                              size_t{png[at + 2]} << 8 | png[at + 3];
        chunks.emplace_back(reinterpret_cast<const char*>(&png[at + 4]), 4);
        at += 12 + length;
    }
    for (const std::string& chunk : chunks)
        EXPECT_TRUE(chunk == "IHDR" || chunk == "IDAT" || chunk == "IEND") << chunk;
}

// libtiff applies the predictor in the buffer it is given: the caller's picture must come out
// of a compressed TIFF write unchanged.
TEST_F(KitWriterTest, CompressedTiffLeavesTheCallersPictureAlone) {
    const Picture p = Gradient(300, 200);
    const Picture copy = p;
    for (const Format f : {Format::kTiffLzw, Format::kTiffDeflate}) {
        HISDEST dest = _IS3OpenMemoryDest();
        ASSERT_NE(Write(f, dest, p), 0);
        _IS3CloseDest(dest);
        EXPECT_EQ(p.rgb, copy.rgb);
    }
}

TEST_F(KitWriterTest, JpegQualityOutsideOneToHundredIsClamped) {
    const Picture p = Gradient(64, 48);
    auto encode = [&](int32_t quality) {
        const kit_support::Written written = kit_support::WriteToMemory([&](HISDEST dest) {
            return _IS3WriteJPG(dest, p.rgb.data(), p.width, p.height, quality, 24, nullptr, 0);
        });
        EXPECT_TRUE(written.ok);
        return written.bytes;
    };
    EXPECT_EQ(encode(-5), encode(1));
    EXPECT_EQ(encode(0), encode(1));
    EXPECT_EQ(encode(1000), encode(100));
    EXPECT_LT(encode(10).size(), encode(95).size());
}

TEST_F(KitWriterTest, OptionsTheWritersDoNotHaveAreRefused) {
    const Picture p = Gradient(8, 8);
    HISDEST dest = _IS3OpenMemoryDest();
    EXPECT_EQ(_IS3WriteTIFF(dest, p.rgb.data(), 8, 8, 32, nullptr, 1, nullptr, 0), 0);
    EXPECT_EQ(_IS3GetLastError(), uint32_t{IS3_ERR_BAD_ARGUMENT});
    EXPECT_EQ(_IS3WriteTIFF(dest, p.rgb.data(), 8, 8, 24, nullptr, 7, nullptr, 0), 0);
    EXPECT_EQ(_IS3WritePNG(dest, p.rgb.data(), 8, 8, 24, 16, 0, nullptr, 2, 0.0, nullptr, 0), 0);
    EXPECT_EQ(_IS3WritePNG(dest, p.rgb.data(), 8, 8, 24, 8, 0, nullptr, 6, 0.0, nullptr, 0), 0);
    EXPECT_EQ(_IS3WritePNG(dest, p.rgb.data(), 8, 8, 23, 8, 0, nullptr, 2, 0.0, nullptr, 0), 0);
    EXPECT_EQ(_IS3WritePSD(dest, p.rgb.data(), 8, 8, 8, nullptr, 0), 0);
    EXPECT_EQ(_IS3WriteJPG(dest, p.rgb.data(), 8, 8, 80, 8, nullptr, 0), 0);
    EXPECT_EQ(_IS3GetLastError(), uint32_t{IS3_ERR_BAD_ARGUMENT});
    _IS3CloseDest(dest);
    // A PSD of version 1 holds at most 30000 pixels a side.
    dest = _IS3OpenMemoryDest();
    EXPECT_EQ(_IS3WritePSD(dest, p.rgb.data(), 30001, 1, 24, nullptr, 0), 0);
    EXPECT_EQ(_IS3GetLastError(), uint32_t{IS3_ERR_TOO_LARGE});
    EXPECT_EQ(_IS3CloseDest(dest), 0);
}

} // namespace
} // namespace kit_test
