// Loading against the recording double: the road each extension takes, the calls on each road,
// the TIFF fallback through the platform's bitmap reader, second loads and Close.
#include "double_fixture.h"
#include "tiff_fixture.h"

#include "platform/win32/code_page.h"
#include "platform/win32/errors.h"
#include "platform/win32/gdi.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

// Checks which readers a load tries and what it leaves behind. The file name's extension picks the
// RAW road, the kit's reader or both, and a .tif that the kit opens but cannot read goes on to the
// platform's bitmap reader. The record shows which calls were made and in what order, while the
// counts of live blocks, GDI objects and kit initialisations show what was released. Later tests
// follow such counts through a second load, Close, destruction and moves.
struct RoadCase {
    const wchar_t* name;
    bool raw_road;      // the RAW decoder is tried
    bool ordinary_road; // the kit's reader is tried
};

class Roads : public DoubleTest, public ::testing::WithParamInterface<RoadCase> {};

TEST_P(Roads, ExtensionChoosesTheRoad) {
    const RoadCase& c = GetParam();
    const std::string name = platform::WideToAnsi(c.name);
    Probe image(cfg_);
    // Nothing is in the script, so no file opens and the load has to fail on each road it tries;
    // the name is stored all the same.
    EXPECT_FALSE(image.LoadBitmapFromFile(c.name));
    EXPECT_EQ(image.GetCurrentFilename(), c.name);

    // The count below takes opens of the file itself, leaving out other names such as its cache
    // path. A .tif takes both roads and gives 1 + 1 = 2.
    const auto opens = recorder::CallsOf("_IS3OpenFileSource");
    const auto opens_of_file =
        std::count_if(opens.begin(), opens.end(), [&](const auto& o) { return o.Text(0) == name; });
    EXPECT_EQ(Count("_SARAW_Initialize"), c.raw_road ? 1u : 0u);
    EXPECT_EQ(opens_of_file, (c.raw_road ? 1 : 0) + (c.ordinary_road ? 1 : 0));
    EXPECT_EQ(recorder::DecoderSessions(), 0);
    EXPECT_EQ(recorder::OpenSources(), 0);
    EXPECT_EQ(Count("_IS3HBITMAPToRGB"), 0u) << "no fallback for a file the kit cannot open";
}

// The case of letters does not matter, and the text after the last dot of the last path part
// decides: a.nef.jpg is ordinary, raw.nef/picture has no extension, and .nef alone counts as RAW.
// The spellings .tif and .tiff differ: the first tries both roads, the second the kit alone.
INSTANTIATE_TEST_SUITE_P(
    Extensions, Roads,
    ::testing::Values(RoadCase{L"/p/a.crw", true, false}, RoadCase{L"/p/a.nef", true, false},
                      RoadCase{L"/p/a.srf", true, false}, RoadCase{L"/p/a.cr2", true, false},
                      RoadCase{L"/p/a.orf", true, false}, RoadCase{L"/p/a.raf", true, false},
                      RoadCase{L"/p/a.x3f", true, false}, RoadCase{L"/p/a.NEF", true, false},
                      RoadCase{L"/p/a.Cr2", true, false}, RoadCase{L"/p/a.tif", true, true},
                      RoadCase{L"/p/a.TIF", true, true}, RoadCase{L"/p/a.tiff", false, true},
                      RoadCase{L"/p/a.jpg", false, true}, RoadCase{L"/p/a.nef.jpg", false, true},
                      RoadCase{L"/p/noextension", false, true},
                      RoadCase{L"/p/trailing.", false, true},
                      RoadCase{L"/p/raw.nef/picture", false, true},
                      RoadCase{L"/p/.nef", true, false}));

TEST_F(DoubleTest, OrdinaryRoadReadsAndClosesTheSource) {
    KitFile("/p/a.jpg", 7, 5, 3);
    Probe image(cfg_);
    ASSERT_TRUE(image.LoadBitmapFromFile(L"/p/a.jpg"));
    // The settings read is the further RAW names ("RAWExtensions"), which choose the road.
    const std::vector<std::string> expected = {"_IS3Initialize",     "GetString",
                                               "_IS3OpenFileSource", "_IS3ReadImageToRGB",
                                               "_IS3GetLastError",   "_IS3CloseSource"};
    // The whole record is compared, order included. The settings lookup comes before the open, and
    // the last error is read before the source is closed.
    EXPECT_EQ(recorder::Names(), expected);
    EXPECT_EQ(image.GetWidth(), 7);
    EXPECT_EQ(image.GetHeight(), 5);
    EXPECT_EQ(image.Pixels()[0], 3);
    EXPECT_EQ(recorder::OpenSources(), 0);
    image.Close();
    EXPECT_EQ(NewBlocks(), 0u);
}

TEST_F(DoubleTest, KitOpensButReadsNothing) {
    // An empty File entry can be opened but holds no picture. Neither .tiff nor .png goes on to
    // the bitmap fallback.
    Script().files["/p/a.tiff"] = {};
    Script().files["/p/a.png"] = {};
    Probe image(cfg_);
    EXPECT_FALSE(image.LoadBitmapFromFile(L"/p/a.tiff"));
    EXPECT_FALSE(image.LoadBitmapFromFile(L"/p/a.png"));
    EXPECT_EQ(image.m_RgbImg, nullptr);
    EXPECT_EQ(Count("_IS3HBITMAPToRGB"), 0u);
    EXPECT_EQ(recorder::OpenSources(), 0);
    EXPECT_EQ(NewBlocks(), 0u);
}

TEST_F(DoubleTest, TifThatTheDecoderReadsTakesTheRawRoadOnly) {
    RawFile("/p/a.tif", 6, 4);
    Probe image(cfg_);
    ASSERT_TRUE(image.LoadBitmapFromFile(L"/p/a.tif"));
    EXPECT_EQ(Count("_IS3ReadImageToRGB"), 0u);
    EXPECT_EQ(image.GetWidth(), 6);
    EXPECT_EQ(Count("_IS3WriteJPG"), 1u) << "cached like a RAW file";
    image.Close();
}

// Uses real files, since the platform's bitmap reader reads from disk while the double answers
// from the script; Write sets up both under one path.
class Fallback : public DoubleTest {
protected:
    void SetUp() override {
        // The base has to run first: it resets the script that Write fills and takes the block
        // count that NewBlocks subtracts.
        DoubleTest::SetUp();
        dir_ =
            std::filesystem::temp_directory_path() /
            ("orvo_fallback_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Write(const std::string& leaf, const std::vector<uint8_t>& bytes) {
        const std::string path = (dir_ / leaf).string();
        // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
        // closed before a load reads it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        Script().files[path] = {}; // the kit opens it and reads no picture
        return path;
    }

    std::filesystem::path dir_;
};

TEST_F(Fallback, TifTheKitCannotReadLoadsThroughThePlatformBitmap) {
    const auto pixels = testtiff::Gradient(5, 3);
    const std::string path = Write("scan.tif", testtiff::RgbTiff(5, 3, pixels));
    const size_t gdi_before = GdiLiveObjects();
    Probe image(cfg_);
    ASSERT_TRUE(image.LoadBitmapFromFile(platform::AnsiToWide(path)));
    EXPECT_EQ(image.GetWidth(), 5);
    EXPECT_EQ(image.GetHeight(), 3);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), image.Pixels()));
    EXPECT_EQ(GdiLiveObjects(), gdi_before) << "device context and bitmap handle deleted";

    const auto names = recorder::Names();
    const auto read = std::find(names.begin(), names.end(), "_IS3ReadImageToRGB");
    const auto convert = std::find(names.begin(), names.end(), "_IS3HBITMAPToRGB");
    ASSERT_NE(convert, names.end());
    EXPECT_LT(read, convert) << "the fallback follows the kit's attempt";
    const auto call = recorder::CallsOf("_IS3HBITMAPToRGB").front();
    EXPECT_NE(call.Pointer(0), nullptr);
    EXPECT_NE(call.Pointer(1), nullptr) << "a display device context";
    EXPECT_EQ(call.Pointer(2), nullptr) << "no palette";
    EXPECT_EQ(call.Pointer(3), image.m_RgbImg);
    image.Close();
    EXPECT_EQ(NewBlocks(), 0u);
}

TEST_F(Fallback, FileThePlatformCannotReadRaisesItsError) {
    const std::string path = Write("notes.tif", {'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 'f'});
    const size_t gdi_before = GdiLiveObjects();
    Probe image(cfg_);
    // A .tif that is no TIFF ends in an exception, where the other unreadable files here give
    // false. Bitmap objects and buffers must be released on that path too.
    EXPECT_THROW(image.LoadBitmapFromFile(platform::AnsiToWide(path)), platform::Error);
    EXPECT_EQ(image.m_RgbImg, nullptr);
    EXPECT_EQ(GdiLiveObjects(), gdi_before);
    EXPECT_EQ(NewBlocks(), 0u);
}

TEST_F(Fallback, TiffExtensionHasNoFallback) {
    // The same kind of file loads as scan.tif above; the longer extension alone makes it fail.
    const std::string path = Write("scan.tiff", testtiff::RgbTiff(2, 2, testtiff::Gradient(2, 2)));
    Probe image(cfg_);
    EXPECT_FALSE(image.LoadBitmapFromFile(platform::AnsiToWide(path)));
    EXPECT_EQ(Count("_IS3HBITMAPToRGB"), 0u);
}

// A picture whose byte count is beyond 32 bits is refused on every road, and the buffer the kit
// or the decoder returned is released.
TEST_F(DoubleTest, PictureBeyondThirtyTwoBitsIsRefusedOnEveryRoad) {
    const recorder::Picture huge{40000, 40000, 0, 1}; // 4.8 GB declared, one pixel allocated
    Script().files["/p/big.jpg"].kit_picture = huge;
    Script().files["/p/big.nef"].raw_picture = huge;
    // The empty entry gives the RAW file a key, and with no cache entry recorded
    // IsRawCacheEntryCurrent accepts the cache file, so this name can reach the huge picture
    // through the cache. The file itself holds nothing to decode, so the load still ends in false.
    Script().files["/p/cached.nef"] = {};
    Script().files[recorder::CachePathOf("/p/cached.nef")].kit_picture = huge;
    for (const wchar_t* name : {L"/p/big.jpg", L"/p/big.nef", L"/p/cached.nef"}) {
        Probe image(cfg_);
        EXPECT_FALSE(image.LoadBitmapFromFile(name)) << name;
        EXPECT_EQ(image.m_RgbImg, nullptr);
        EXPECT_EQ(image.GetWidth(), 0);
        EXPECT_EQ(NewBlocks(), 0u) << name;
        EXPECT_EQ(Count("_IS3WriteJPG"), 0u);
    }
}

TEST_F(DoubleTest, SecondLoadReleasesTheFirstPicture) {
    Probe image(cfg_);
    Load(image, 40, 30);
    image.ResizeImage(20, true);
    image.UnsharpMask(100, 1.0, 0, true);
    image.InitializeHistogram();
    // These are the sharpened 20 x 15 picture, its copy from before sharpening and the 40 x 30
    // original. The histogram arrays are not among the counted blocks.
    ASSERT_EQ(NewBlocks(), 3u);
    KitFile("/p/second.jpg", 8, 8, 9);
    ASSERT_TRUE(image.LoadBitmapFromFile(L"/p/second.jpg"));
    EXPECT_EQ(NewBlocks(), 1u);
    EXPECT_EQ(image.m_OriginalCopyRgbImg, nullptr);
    EXPECT_EQ(image.m_BeforeUnsharpCopyRgbImg, nullptr);
    EXPECT_NE(image.GetHistogramGrey(), nullptr) << "the histogram arrays stay until Close";
    EXPECT_EQ(image.GetOriginalSizeWidth(), 0);
    EXPECT_EQ(image.GetWidth(), 8);
    // A failed load after a good one leaves no picture behind.
    EXPECT_FALSE(image.LoadBitmapFromFile(L"/p/missing.jpg"));
    EXPECT_EQ(image.m_RgbImg, nullptr);
    EXPECT_EQ(image.GetCurrentFilename(), L"/p/missing.jpg");
    EXPECT_EQ(NewBlocks(), 0u);
    image.Close();
}

TEST_F(DoubleTest, CloseReleasesAllAndShutsTheKitDownOnce) {
    {
        Probe never_loaded(cfg_);
        EXPECT_EQ(never_loaded.GetCurrentFilename(), L"");
        // Constructing takes the kit, so an object that never loaded still has to give it back.
        never_loaded.Close();
        EXPECT_EQ(Count("_IS3Exit"), 1u);
    }
    recorder::ClearCalls();
    Probe image(cfg_);
    Load(image, 40, 30);
    image.ResizeImage(20, true);
    image.UnsharpMask(100, 1.0, 0, true);
    image.InitializeHistogram();
    image.Close();
    EXPECT_EQ(image.m_RgbImg, nullptr);
    EXPECT_EQ(image.m_OriginalCopyRgbImg, nullptr);
    EXPECT_EQ(image.m_BeforeUnsharpCopyRgbImg, nullptr);
    EXPECT_EQ(image.m_HistoRed, nullptr);
    EXPECT_EQ(NewBlocks(), 0u);
    EXPECT_EQ(recorder::KitInitCount(), 0);
    image.Close();
    EXPECT_EQ(Count("_IS3Exit"), 1u) << "a second Close leaves the kit alone";
    EXPECT_EQ(recorder::KitInitCount(), 0);
}

// A host that forgets Close loses nothing: the destructor releases what Close would have, and
// after Close it releases nothing a second time.
TEST_F(DoubleTest, DestructionReleasesWhatCloseWouldHave) {
    {
        Probe image(cfg_);
        Load(image, 40, 30);
        image.ResizeImage(20, true);
        image.UnsharpMask(100, 1.0, 0, true);
        image.InitializeHistogram();
        EXPECT_EQ(NewBlocks(), 3u);
    }
    EXPECT_EQ(NewBlocks(), 0u);
    EXPECT_EQ(Count("_IS3Exit"), 1u);
    EXPECT_EQ(recorder::KitInitCount(), 0);

    recorder::ClearCalls();
    {
        Probe image(cfg_);
        Load(image, 8, 6);
        image.Close();
    }
    EXPECT_EQ(Count("_IS3Exit"), 1u) << "a closed object's destructor leaves the kit alone";
    EXPECT_EQ(recorder::KitInitCount(), 0);
}

// Objects move with their picture and their hold on the kit, into containers too; the object
// moved from is closed and may load again.
TEST_F(DoubleTest, ObjectsMove) {
    {
        std::vector<Probe> images;
        for (uint32_t i = 1; i <= 10; ++i) {
            // No space is reserved, so growing moves the objects already held. A moved-from object
            // that still owned its buffer or its hold on the kit would release it on destruction,
            // and the counts below would fall short of 10.
            images.emplace_back(cfg_);
            Load(images.back(), 4 * i, 3 * i);
        }
        EXPECT_EQ(NewBlocks(), 10u);
        EXPECT_EQ(recorder::KitInitCount(), 10);
        EXPECT_EQ(images[9].GetWidth(), 40); // moved several times as the vector grew

        // The hold on the kit goes along with the picture, so the count stays at 10 although there
        // are now eleven objects.
        Probe moved(std::move(images[0]));
        EXPECT_EQ(moved.GetWidth(), 4);
        EXPECT_EQ(moved.GetCurrentFilename(), L"/photos/loaded.jpg");
        EXPECT_EQ(images[0].m_RgbImg, nullptr);
        EXPECT_EQ(images[0].GetWidth(), 0);
        EXPECT_EQ(recorder::KitInitCount(), 10);

        // Assigned to: the picture it held is released, and so is its hold on the kit.
        images[1] = std::move(images[2]);
        // images[2] was loaded third, as 4 x 3 = 12 wide. The 8 x 6 picture of images[1] goes with
        // its hold, taking both counts from 10 to 9.
        EXPECT_EQ(images[1].GetWidth(), 12);
        EXPECT_EQ(NewBlocks(), 9u);
        EXPECT_EQ(recorder::KitInitCount(), 9);

        // The object moved from loads again, taking the kit again.
        Load(images[0], 5, 5);
        EXPECT_EQ(recorder::KitInitCount(), 10);
        EXPECT_EQ(NewBlocks(), 10u);
    }
    // Leaving the block destroyed moved and the ten vector elements, the emptied images[2] among
    // them, which had nothing to release.
    EXPECT_EQ(NewBlocks(), 0u);
    EXPECT_EQ(recorder::KitInitCount(), 0);
}

} // namespace
