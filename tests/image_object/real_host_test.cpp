// What a host program relies on beside the calls of the first design: objects that release
// everything when destroyed and that move, limits of their own, the RAW decoder's reasons, and the
// camera RAW names.
#include "fixture_builders/dng_builder.h"
#include "platform/win32/gdi.h"
#include "real_fixture.h"
#include "tiff_fixture.h"

#include <thread>

namespace {

class RealHostTest : public RealKitTest {
protected:
    void SetUp() override {
        RealKitTest::SetUp();
        gdi_before_ = GdiLiveObjects();
        WriteBytes(Path("scan.tiff"), testtiff::RgbTiff(40, 30, testtiff::Gradient(40, 30)));
    }

    size_t gdi_before_ = 0;
};

// Objects destroyed without Close, after every kind of work, leave no memory block and no GDI
// object behind; they move into a vector as it grows.
TEST_F(RealHostTest, UnclosedObjectsReleaseEverything) {
    const auto dng = dng::Build({});
    WriteBytes(Path("shot.nef"), dng);
    std::unique_ptr<platform::gdiplus::Bitmap> kept;
    {
        std::vector<COVImage> images;
        for (int i = 0; i < 10; ++i) {
            images.emplace_back(cfg_);
            COVImage& image = images.back();
            ASSERT_TRUE(image.LoadBitmapFromFile(Path(i % 2 == 0 ? "scan.tiff" : "shot.nef")));
            image.ResizeImage(20, true);
            image.UnsharpMask(100, 1.0, 0, true);
            image.InitializeHistogram();
            ASSERT_TRUE(image.ReadMetadata() || i % 2 == 1);
            kept = image.GetBitmap();
            ASSERT_NE(kept, nullptr);
        }
        COVImage assigned(cfg_);
        ASSERT_TRUE(assigned.LoadBitmapForSize(Path("scan.tiff"), 16, false));
        assigned = std::move(images[3]);
        EXPECT_EQ(assigned.GetWidth(), 20);
        EXPECT_GT(GlobalLiveBlocks(), blocks_before_);
    }
    EXPECT_EQ(NewBlocks(), 0u);
    EXPECT_EQ(GdiLiveObjects(), gdi_before_);
    // The bitmap handed out is the caller's and outlives the object.
    EXPECT_EQ(kept->GetWidth(), 20u);
}

// One object's limit leaves the others alone, and the process-wide limit holds for an object
// without one of its own; objects on two threads keep theirs at the same time.
TEST_F(RealHostTest, PixelLimitsArePerObject) {
    COVImage plain(cfg_);
    COVImage roomy(cfg_);
    roomy.SetMaxPixels(1'000'000);
    COVImage strict(cfg_);
    strict.SetMaxPixels(100);
    const uint64_t process_wide = _IS3GetMaxPixels();
    _IS3SetMaxPixels(1000); // below the 1200 pixels of the picture; another plugin's setting
    EXPECT_TRUE(roomy.LoadBitmapFromFile(Path("scan.tiff")));
    EXPECT_TRUE(roomy.SaveJpeg(Path("out.jpg"), 90));
    EXPECT_FALSE(plain.LoadBitmapFromFile(Path("scan.tiff")));
    EXPECT_EQ(plain.GetLastFailure().KitError, uint32_t{IS3_ERR_TOO_LARGE});
    _IS3SetMaxPixels(process_wide);
    EXPECT_TRUE(plain.LoadBitmapFromFile(Path("scan.tiff")));
    EXPECT_FALSE(strict.LoadBitmapFromFile(Path("scan.tiff")));
    EXPECT_EQ(strict.GetMaxPixels(), 100u);
    EXPECT_EQ(_IS3SetThreadMaxPixels(0), 0u) << "the thread's own limit is put back";

    bool strict_on_thread = true, roomy_on_thread = false;
    std::thread a([&] {
        for (int i = 0; i < 50; ++i)
            strict_on_thread = strict_on_thread && !strict.LoadBitmapFromFile(Path("scan.tiff"));
    });
    std::thread b([&] {
        roomy_on_thread = true;
        for (int i = 0; i < 50; ++i)
            roomy_on_thread = roomy_on_thread && roomy.LoadBitmapFromFile(Path("scan.tiff"));
    });
    a.join();
    b.join();
    EXPECT_TRUE(strict_on_thread);
    EXPECT_TRUE(roomy_on_thread);
}

TEST_F(RealHostTest, RawThreadCapIsPerObject) {
    cfg_.SetBool(L"EnableRAWCache", false);
    WriteBytes(Path("shot.nef"), dng::Build({}));
    COVImage image(cfg_);
    image.SetRawThreads(1);
    EXPECT_EQ(image.GetRawThreads(), 1);
    ASSERT_TRUE(image.LoadBitmapFromFile(Path("shot.nef")));
    EXPECT_EQ(_SARAW_SetThreadCap(0), 0) << "the thread's own cap is put back";
    image.SetRawThreads(-3);
    EXPECT_EQ(image.GetRawThreads(), 0);
}

// Every RAW failure says why, through both loads.
TEST_F(RealHostTest, RawFailuresGiveTheDecodersReason) {
    cfg_.SetBool(L"EnableRAWCache", false);
    const auto dng = dng::Build({});
    WriteBytes(Path("cut.nef"), std::vector<uint8_t>(dng.begin(), dng.begin() + 3000));
    const std::string notes(200, 'n');
    WriteBytes(Path("notes.nef"), std::vector<uint8_t>(notes.begin(), notes.end()));
    const struct {
        const char* leaf;
        uint32_t kit_error;
    } cases[] = {{"cut.nef", IS3_ERR_BAD_DATA}, {"notes.nef", IS3_ERR_UNSUPPORTED}};
    for (const auto& c : cases) {
        for (const bool sized : {false, true}) {
            SCOPED_TRACE(std::string(c.leaf) + (sized ? " for a size" : ""));
            COVImage image(cfg_);
            EXPECT_FALSE(sized ? image.LoadBitmapForSize(Path(c.leaf), 16, false)
                               : image.LoadBitmapFromFile(Path(c.leaf)));
            const COVFailure& why = image.GetLastFailure();
            EXPECT_EQ(why.KitError, c.kit_error) << platform::WideToAnsi(why.Message);
            EXPECT_FALSE(why.Message.empty());
            EXPECT_EQ(why.Message.find(L"the RAW decoder could not decode it"), std::wstring::npos);
        }
    }
    const auto x3f = std::filesystem::path(ORVO_SHARED_DIR) / "raw/x3f/sigma_stripped_exiftool.x3f";
    if (std::filesystem::exists(x3f)) {
        COVImage image(cfg_);
        EXPECT_FALSE(image.LoadBitmapFromFile(x3f.wstring()));
        EXPECT_NE(image.GetLastFailure().Message.find(L"X3F"), std::wstring::npos);
    }
}

// The names a host turns on in one line; without them, the seven of its own.
TEST_F(RealHostTest, CameraRawNamesTurnOnInOneLine) {
    const std::wstring names = COVImage::CameraRawNames();
    for (const wchar_t* name : {L".dng", L".kdc", L".raw", L".arw", L".cr3", L".nef"})
        EXPECT_NE(names.find(std::wstring(name) + L" "), std::wstring::npos) << name;
    ConfigManager cfg;
    EXPECT_FALSE(COVImage::IsRawFileName(L"a.dng", cfg));
    EXPECT_TRUE(COVImage::IsRawFileName(L"a.nef", cfg));
    cfg.SetString(L"RAWExtensions", COVImage::CameraRawNames());
    for (const wchar_t* file : {L"a.dng", L"a.KDC", L"a.raw", L"a.sti", L"a.x3f"})
        EXPECT_TRUE(COVImage::IsRawFileName(file, cfg)) << file;
    EXPECT_FALSE(COVImage::IsRawFileName(L"a.jpg", cfg));
}

} // namespace
