// Saving on the real kit, read back by an independent reader (Pillow).
#include "real_fixture.h"
#include "tiff_fixture.h"

#include <csignal>
#include <sys/resource.h>

namespace {

// For each file: its format, mode, size, and whether its pixels equal the raw RGB file given.
constexpr const char* kCheck = R"(
import sys
from PIL import Image
expected = open(sys.argv[1], 'rb').read()
for name in sys.argv[2:]:
    im = Image.open(name)
    data = im.convert('RGB').tobytes()
    diff = max(abs(a - b) for a, b in zip(data, expected)) if len(data) == len(expected) else 999
    print(im.format, im.mode, im.size[0], im.size[1], diff)
)";

TEST_F(RealKitTest, FourFormatsReadBackByAnIndependentReader) {
    if (!HavePillow())
        GTEST_SKIP() << "/usr/bin/python3 with Pillow is not installed";
    const auto pixels = testtiff::Gradient(3000, 2000);
    WriteBytes(Path("in.tif"), testtiff::RgbTiff(3000, 2000, pixels));
    Probe image(cfg_);
    ASSERT_TRUE(image.LoadBitmapFromFile(Path("in.tif")));
    image.ResizeImage(160, true);
    ASSERT_EQ(image.GetWidth(), 160);
    WriteBytes(Path("expected.rgb"), Pixels(image));
    EXPECT_TRUE(image.SaveTiff(Path("out.tif")));
    EXPECT_TRUE(image.SavePsd(Path("out.psd")));
    EXPECT_TRUE(image.SavePng(Path("out.png")));
    EXPECT_TRUE(image.SaveJpeg(Path("out.jpg"), 95));
    const std::string report =
        Python(kCheck, Narrow("expected.rgb") + " " + Narrow("out.tif") + " " + Narrow("out.psd") +
                           " " + Narrow("out.png") + " " + Narrow("out.jpg"));
    std::istringstream lines(report);
    for (const char* format : {"TIFF", "PSD", "PNG", "JPEG"}) {
        std::string got, mode;
        int width = 0, height = 0, diff = 999;
        lines >> got >> mode >> width >> height >> diff;
        EXPECT_EQ(got, format) << report;
        EXPECT_EQ(mode, "RGB") << format;
        EXPECT_EQ(width, 160) << format;
        EXPECT_EQ(height, 106) << format;
        EXPECT_LE(diff, got == "JPEG" ? 40 : 0) << format;
    }
    image.Close();
    EXPECT_EQ(NewBlocks(), 0u);
}

TEST_F(RealKitTest, SavingOverTheLoadedFileAndFailures) {
    WriteBytes(Path("in.tif"), testtiff::RgbTiff(20, 10, testtiff::Gradient(20, 10)));
    Probe image(cfg_);
    ASSERT_TRUE(image.LoadBitmapFromFile(Path("in.tif")));
    image.RotateImage(true);
    EXPECT_TRUE(image.SaveTiff(Path("in.tif"))) << "the source was closed by the load";
    Probe again(cfg_);
    ASSERT_TRUE(again.LoadBitmapFromFile(Path("in.tif")));
    EXPECT_EQ(again.GetWidth(), 10);
    EXPECT_EQ(Pixels(again), Pixels(image));
    again.Close();

    EXPECT_FALSE(image.SavePng(Path("no/such/folder/out.png")));
    EXPECT_EQ(image.GetLastFailure().KitError, uint32_t{IS3_ERR_OPEN});
    EXPECT_NE(image.GetLastFailure().Message, L"");
    EXPECT_TRUE(image.SavePng(Path("out.png")));
    EXPECT_FALSE(image.GetLastFailure().Failed());
    Probe empty(cfg_);
    EXPECT_FALSE(empty.SaveJpeg(Path("empty.jpg"), 90));
    EXPECT_EQ(empty.GetLastFailure().KitError, uint32_t{IS3_ERR_BAD_ARGUMENT});
    EXPECT_FALSE(std::filesystem::exists(dir_ / "empty.jpg"));
    empty.Close();
    image.Close();
    EXPECT_EQ(NewBlocks(), 0u);
}

// The bytes made in memory are those of the file, metadata and all; without a picture there are
// none, and the failure says why.
TEST_F(RealKitTest, EncodedBytesEqualTheSavedFiles) {
    WriteBytes(Path("in.tif"), testtiff::RgbTiff(45, 31, testtiff::Gradient(45, 31)));
    Probe image(cfg_);
    ASSERT_TRUE(image.LoadBitmapFromFile(Path("in.tif")));
    ASSERT_TRUE(image.ReadMetadata());
    image.SetSaveMetadata(true, true);
    ASSERT_TRUE(image.SaveJpeg(Path("out.jpg"), 77));
    ASSERT_TRUE(image.SavePng(Path("out.png")));
    EXPECT_EQ(image.EncodeJpeg(77), ReadBytes(dir_ / "out.jpg"));
    EXPECT_EQ(image.EncodePng(), ReadBytes(dir_ / "out.png"));
    EXPECT_FALSE(image.GetLastFailure().Failed());
    Probe empty(cfg_);
    EXPECT_TRUE(empty.EncodeJpeg(90).empty());
    EXPECT_TRUE(empty.EncodePng().empty());
    EXPECT_EQ(empty.GetLastFailure().KitError, uint32_t{IS3_ERR_BAD_ARGUMENT});
    empty.Close();
    image.Close();
    EXPECT_EQ(NewBlocks(), 0u);
}

// A write that fails part way (here: the file size limit) gives false, and the file that was
// under the name before is left as it was.
TEST_F(RealKitTest, FailedWriteLeavesTheOldFileIntact) {
    // Noise, so that no format compresses the picture below the limit.
    std::vector<uint8_t> pixels(200 * 200 * 3);
    uint32_t state = 12345;
    for (uint8_t& byte : pixels) {
        state = state * 1103515245 + 12345;
        byte = static_cast<uint8_t>(state >> 24);
    }
    WriteBytes(Path("in.tif"), testtiff::RgbTiff(200, 200, pixels));
    Probe image(cfg_);
    ASSERT_TRUE(image.LoadBitmapFromFile(Path("in.tif")));
    WriteBytes(Path("old.tif"), {'o', 'l', 'd'});

    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    auto* const previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool tiff = image.SaveTiff(Path("old.tif"));
    const bool png = image.SavePng(Path("old.tif"));
    const bool psd = image.SavePsd(Path("old.tif"));
    const bool jpeg = image.SaveJpeg(Path("old.tif"), 100);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(tiff);
    EXPECT_FALSE(png);
    EXPECT_FALSE(psd);
    EXPECT_FALSE(jpeg);
    EXPECT_EQ(ReadBytes(dir_ / "old.tif"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    image.Close();
}

} // namespace

// A name in a single-byte code page is loaded and saved under its own bytes; a name with a lone
// surrogate loads and saves nothing, and a file whose name has '?' in its place is left alone.
TEST_F(RealKitTest, NamesKeepEveryByteAndUnconvertibleNamesOpenNothing) {
    const std::vector<uint8_t> tiff = testtiff::RgbTiff(6, 4, testtiff::Gradient(6, 4));
    std::ofstream(dir_ / "caf\xE9.tif", std::ios::binary)
        .write(reinterpret_cast<const char*>(tiff.data()),
               static_cast<std::streamsize>(tiff.size()));
    std::ofstream(dir_ / "x?.png") << "keep";
    Probe image(cfg_);
    ASSERT_TRUE(image.LoadBitmapFromFile(platform::NameToWide(Narrow("caf\xE9.tif"))));
    ASSERT_TRUE(image.SavePng(platform::NameToWide(Narrow("o\xFF.png"))));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "o\xFF.png"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "o\xC3\xBF.png"));

    const std::wstring lone = platform::NameToWide(Narrow("x")) + wchar_t(0xD800) + L".png";
    EXPECT_FALSE(image.SavePng(lone));
    EXPECT_EQ(ReadBytes(dir_ / "x?.png"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    Probe other(cfg_);
    EXPECT_FALSE(other.LoadBitmapFromFile(lone));
    other.Close();
    image.Close();
    EXPECT_EQ(NewBlocks(), 0u);
}
