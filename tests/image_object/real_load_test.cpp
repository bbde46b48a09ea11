// Loading on the real stand-ins: files written by an independent encoder (Pillow), TIFF files
// built in code, synthetic DNG files under every RAW name, and the camera samples.
#include "fixture_builders/dng_builder.h"
#include "real_fixture.h"
#include "tiff_fixture.h"

#include <cstdlib>

namespace {

// Writes a gradient as JPEG, PNG and TIFF, and Pillow's own decoding of each as raw RGB.
constexpr const char* kMakeFiles = R"(
import sys
from PIL import Image
w, h, folder = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
im = Image.new('RGB', (w, h))
im.putdata([(x * 255 // (w - 1), y * 255 // (h - 1), (x * 7 + y * 13) % 256)
            for y in range(h) for x in range(w)])
for name, options in (('pic.jpg', {'quality': 95}), ('pic.png', {}), ('pic.tiff', {})):
    im.save(folder + '/' + name, **options)
    open(folder + '/' + name + '.rgb', 'wb').write(Image.open(folder + '/' + name).convert('RGB').tobytes())
)";

// The largest difference between two samples at the same place. Samples differ by at most 255, so
// the 256 for unequal sizes fails whatever the tolerance, and so does a reference file that could
// not be read.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size())
        return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

TEST_F(RealKitTest, ReadsWhatAnIndependentEncoderWrote) {
    if (!HavePillow())
        GTEST_SKIP() << "/usr/bin/python3 with Pillow is not installed";
    // The script divides by w - 1 and h - 1, so both sides must be greater than 1. A row of 37
    // pixels has 111 bytes, no multiple of four, so row padding left in the picture would show.
    Python(kMakeFiles, "37 23 " + dir_.string());
    // PNG and TIFF keep the samples exactly and must match to the byte. Two JPEG decoders may
    // round differently, so a difference of 1 is allowed there.
    struct Case {
        const char* leaf;
        int tolerance;
    };
    for (const Case& c : {Case{"pic.jpg", 1}, Case{"pic.png", 0}, Case{"pic.tiff", 0}}) {
        Probe image(cfg_);
        ASSERT_TRUE(image.LoadBitmapFromFile(Path(c.leaf))) << c.leaf;
        EXPECT_EQ(image.GetWidth(), 37);
        EXPECT_EQ(image.GetHeight(), 23);
        EXPECT_LE(MaxDifference(Pixels(image), ReadBytes(dir_ / (std::string(c.leaf) + ".rgb"))),
                  c.tolerance)
            << c.leaf;
        image.Close();
        EXPECT_EQ(NewBlocks(), 0u) << c.leaf;
    }
}

TEST_F(RealKitTest, OrdinaryTifPassesTheRawRoadToTheKit) {
    // The gradient is kept for a comparison to the byte, as TIFF loses nothing.
    const auto pixels = testtiff::Gradient(9, 7);
    WriteBytes(Path("scan.tif"), testtiff::RgbTiff(9, 7, pixels));
    Probe image(cfg_);
    ASSERT_TRUE(image.LoadBitmapFromFile(Path("scan.tif")));
    EXPECT_EQ(image.GetWidth(), 9);
    EXPECT_EQ(Pixels(image), pixels);
    image.Close();
    EXPECT_EQ(NewBlocks(), 0u);
    EXPECT_TRUE(!std::filesystem::exists(dir_ / "cache") ||
                std::filesystem::is_empty(dir_ / "cache"))
        << "a picture the decoder did not read is not cached";
}

// Each refusal says why: the kit's code, the system's reason, the reader's message.
TEST_F(RealKitTest, FilesNoReaderTakesSayWhy) {
    // Plain text under a picture name: no reader knows its first bytes, which is a different
    // refusal from a known format with damaged contents.
    WriteBytes(Path("notes.jpg"), {'n', 'o', 't', 'e', 's'});
    // The bytes I, I, 42, 0 are the signature of a little-endian TIFF, but the file ends before
    // its 8-byte header is complete. The format is recognised, and it is the data that is reported
    // as bad.
    WriteBytes(Path("notes.tiff"), {'I', 'I', 42, 0, 1, 2});
    const auto tiff = testtiff::RgbTiff(9, 7, testtiff::Gradient(9, 7));
    // The first 40 bytes of a sound file: the header is whole, but the 9 * 7 * 3 = 189 bytes of
    // samples cannot be there.
    WriteBytes(Path("cut.tiff"), std::vector<uint8_t>(tiff.begin(), tiff.begin() + 40));
    std::filesystem::create_directory(dir_ / "folder.png");
    // What a refusal must report. The kit's code is set in every case, the system's reason only
    // where opening the path failed, and a message only where the TIFF reader had begun on the
    // file.
    struct Case {
        const char* leaf;
        uint32_t kit_error;
        const wchar_t* system_error;
        bool message;
    };
    // The missing file is tried under three names because .tif and .nef go to the RAW decoder
    // first, and all of them must still report the same reason as .jpg.
    const Case cases[] = {
        {"notes.jpg", IS3_ERR_UNKNOWN_FORMAT, L"", false},
        {"notes.tiff", IS3_ERR_BAD_DATA, L"", true},
        {"cut.tiff", IS3_ERR_BAD_DATA, L"", true},
        {"missing.jpg", IS3_ERR_OPEN, L"No such file or directory", false},
        {"missing.tif", IS3_ERR_OPEN, L"No such file or directory", false},
        {"missing.nef", IS3_ERR_OPEN, L"No such file or directory", false},
        {"folder.png", IS3_ERR_NOT_A_FILE, L"Is a directory", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leaf);
        Probe image(cfg_);
        EXPECT_FALSE(image.LoadBitmapFromFile(Path(c.leaf)));
        EXPECT_EQ(image.GetBitmap(), nullptr);
        // A reference into the image, so it is read before Close and before any other load.
        const COVFailure& why = image.GetLastFailure();
        EXPECT_EQ(why.KitError, c.kit_error) << _IS3GetErrorText(why.KitError);
        EXPECT_EQ(why.SystemError, c.system_error);
        EXPECT_EQ(!why.Message.empty(), c.message) << platform::WideToAnsi(why.Message);
        image.Close();
    }
    EXPECT_EQ(NewBlocks(), 0u);
}

// Close gives the kit back; the object may load again, and a success clears the last failure.
TEST_F(RealKitTest, LoadsAgainAfterClose) {
    WriteBytes(Path("scan.tif"), testtiff::RgbTiff(9, 7, testtiff::Gradient(9, 7)));
    Probe image(cfg_);
    EXPECT_FALSE(image.LoadBitmapFromFile(Path("missing.jpg")));
    EXPECT_TRUE(image.GetLastFailure().Failed());
    image.Close();
    // Uses the same object that has just failed and been closed, so that both the fresh start of
    // the kit and the clearing of the failure are put to the test.
    ASSERT_TRUE(image.LoadBitmapFromFile(Path("scan.tif")));
    EXPECT_FALSE(image.GetLastFailure().Failed());
    EXPECT_EQ(image.GetWidth(), 9);
    image.Close();
    image.Close(); // the kit is given back once
    EXPECT_EQ(NewBlocks(), 0u);
}

// The red, green, blue and white quadrants of the synthetic DNG, sampled at their centres.
void ExpectQuadrants(const Probe& image) {
    const auto w = uint32_t(image.GetWidth()), h = uint32_t(image.GetHeight());
    // The first of the three samples of a pixel. In a 32 x 24 picture the red centre is (8, 6), at
    // byte (6 * 32 + 8) * 3 = 600.
    const auto at = [&](uint32_t x, uint32_t y) {
        return image.Pixels() + (size_t{y} * w + x) * 3;
    };
    const uint8_t* red = at(w / 4, h / 4);
    const uint8_t* green = at(3 * w / 4, h / 4);
    const uint8_t* blue = at(w / 4, 3 * h / 4);
    const uint8_t* white = at(3 * w / 4, 3 * h / 4);
    // The bounds are wide, since only the place and the colour of each quadrant matter and not the
    // exact tone. Each coloured quadrant is checked for its own channel and for one that must be
    // dark, which shows a mirrored picture or exchanged channels.
    EXPECT_GT(red[0], 150);
    EXPECT_LT(red[1], 80);
    EXPECT_GT(green[1], 150);
    EXPECT_LT(green[2], 80);
    EXPECT_GT(blue[2], 150);
    EXPECT_LT(blue[0], 80);
    // The smallest of the three channels is tested, so a white with a strong colour cast fails.
    EXPECT_GT(std::min({white[0], white[1], white[2]}), 150);
}

TEST_F(RealKitTest, SyntheticDngUnderEveryRawName) {
    // With the cache off, each load goes through the decoder and none can be served by an entry
    // from an earlier one.
    cfg_.SetBool(L"EnableRAWCache", false);
    const auto dng = dng::Build({});
    // The same bytes under every name, so only the extension can make a difference; .NEF and .TIF
    // show that its letter case does not count.
    for (const char* leaf : {"shot.nef", "shot.NEF", "shot.crw", "shot.cr2", "shot.orf", "shot.raf",
                             "shot.srf", "shot.x3f", "shot.tif", "shot.TIF"}) {
        WriteBytes(Path(leaf), dng);
        Probe image(cfg_);
        ASSERT_TRUE(image.LoadBitmapFromFile(Path(leaf))) << leaf;
        // The DNG is 64 x 48, as the full decoding at the end of the test shows.
        EXPECT_EQ(image.GetWidth(), 32) << "half size by default";
        EXPECT_EQ(image.GetHeight(), 24);
        ExpectQuadrants(image);
        image.Close();
        EXPECT_EQ(NewBlocks(), 0u) << leaf;
    }
    cfg_.SetBool(L"RAWConvertSmall", false);
    Probe full(cfg_);
    // Loads the file the loop wrote under this name, so only the setting has changed.
    ASSERT_TRUE(full.LoadBitmapFromFile(Path("shot.nef")));
    EXPECT_EQ(full.GetWidth(), 64);
    EXPECT_EQ(full.GetHeight(), 48);
    ExpectQuadrants(full);
    full.Close();
}

TEST_F(RealKitTest, RawFileTheDecoderRefusesIsNotReadByTheKit) {
    // A JPEG under a RAW name: the kit could read it, but the RAW road tries nothing else.
    Probe writer(cfg_);
    WriteBytes(Path("scan.tif"), testtiff::RgbTiff(4, 4, testtiff::Gradient(4, 4)));
    ASSERT_TRUE(writer.LoadBitmapFromFile(Path("scan.tif")));
    // The JPEG comes from the image's own save, so the test needs no Pillow.
    ASSERT_TRUE(writer.SaveJpeg(Path("actually_a.jpg"), 90));
    writer.Close();
    std::filesystem::copy_file(dir_ / "actually_a.jpg", dir_ / "actually_a.nef");
    Probe image(cfg_);
    // Unlike a .tif, which passes on to the kit when the decoder refuses it, a .nef has no second
    // reader and the load fails.
    EXPECT_FALSE(image.LoadBitmapFromFile(Path("actually_a.nef")));
    image.Close();
    EXPECT_EQ(NewBlocks(), 0u);
}

TEST_F(RealKitTest, CameraSamples) {
    // The samples lie outside the test's own folder, in a place set by the build, and the test is
    // skipped where they are absent.
    const std::filesystem::path raw = std::filesystem::path(ORVO_SHARED_DIR) / "raw";
    if (!std::filesystem::exists(raw))
        GTEST_SKIP() << raw << " is not there";
    cfg_.SetBool(L"EnableRAWCache", false);
    // The extension decides whether the decoder is asked, so the .kdc sample is loaded as .raf,
    // one of the names that take the RAW road. The decoder then has to recognise the camera from
    // the contents.
    struct Case {
        const char* sample;
        const char* name; // the name the sample is loaded under
        int width, height;
    };
    for (const Case& c : {Case{"nef/nikon_d1.nef", "d1.nef", 1006, 662},
                          Case{"crw/canon_eos_d30_gil.crw", "d30.crw", 1088, 724},
                          Case{"other/kodak_dc50.kdc", "dc50.raf", 384, 256}}) {
        // Each sample is copied under a name of its own, because copy_file throws when the target
        // already exists.
        std::filesystem::copy_file(raw / c.sample, dir_ / c.name);
        Probe image(cfg_);
        ASSERT_TRUE(image.LoadBitmapFromFile(Path(c.name))) << c.sample;
        // A sample's sides may be exchanged by the orientation its file records.
        EXPECT_EQ(std::max(image.GetWidth(), image.GetHeight()), std::max(c.width, c.height))
            << c.sample;
        EXPECT_EQ(std::min(image.GetWidth(), image.GetHeight()), std::min(c.width, c.height));
        image.Close();
        EXPECT_EQ(NewBlocks(), 0u);
    }
    // Files the decoder must refuse. They keep their own RAW names, so the kit is not tried after
    // it, and the count below the loop shows that neither refusal leaves a block behind.
    for (const char* stripped :
         {"nef/nikon_d70_stripped_exiftool.nef", "cr2/canon_stripped_exiftool.cr2"}) {
        const auto leaf = std::filesystem::path(stripped).filename();
        std::filesystem::copy_file(raw / stripped, dir_ / leaf);
        Probe image(cfg_);
        EXPECT_FALSE(image.LoadBitmapFromFile((dir_ / leaf).wstring())) << stripped;
        image.Close();
    }
    EXPECT_EQ(NewBlocks(), 0u);
}

} // namespace
