// Saving on the real kit, read back by an independent reader (Pillow).
#include "real_fixture.h"
#include "tiff_fixture.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A writable file in a folder where no file can be made (no write permission) is written in
// place, since no temporary file can be made beside it; a new file there cannot be. The save runs
// as a user without privileges (root may write any folder).
TEST_F(RealKitTest, AWritableFileInAClosedFolderIsWrittenInPlace) {
    WriteBytes(Path("in.tif"), testtiff::RgbTiff(20, 10, testtiff::Gradient(20, 10)));
    Probe image(cfg_);
    ASSERT_TRUE(image.LoadBitmapFromFile(Path("in.tif")));
    const std::filesystem::path closed = dir_ / "closed";
    std::filesystem::create_directory(closed);
    WriteBytes(Path("closed/photo.png"), std::vector<uint8_t>(100000, 'x'));
    ::chmod(dir_.c_str(), 0755);
    ::chmod((closed / "photo.png").c_str(), 0666);
    ::chmod(closed.c_str(), 0555);
    // 0: saved, 1: not saved; for each name in turn.
    const auto save_as_user = [&](const std::string& name) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(3);
            ::_exit(image.SavePng((closed / name).wstring()) ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(save_as_user("photo.png"), 0);
    EXPECT_EQ(save_as_user("new.png"), 1);
    ::chmod(closed.c_str(), 0755);

    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(closed),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file and no new file";
    Probe again(cfg_);
    ASSERT_TRUE(again.LoadBitmapFromFile((closed / "photo.png").wstring()));
    EXPECT_EQ(Pixels(again), Pixels(image));
    EXPECT_LT(std::filesystem::file_size(closed / "photo.png"), 100000u) << "cut to its size";
    again.Close();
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
