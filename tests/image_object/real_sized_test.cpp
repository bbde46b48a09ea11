// Loading for a size on the real stand-ins: the reduced JPEG decode gives the size and, within
// the resampler's tolerance, the picture of the whole decode fitted by ResizeImage.
#include "real_fixture.h"

#include <algorithm>

#include <cmath>

namespace {

// A photo-like JPEG: smooth areas, fine detail and sharp edges in every colour.
constexpr const char* kMakePhoto = R"(
import sys
from PIL import Image, ImageChops
w, h, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
detail = Image.effect_mandelbrot((w, h), (-2.2, -1.2, 1.0, 1.2), 60)
ramp = Image.linear_gradient('L').resize((w, h))
Image.merge('RGB', (detail, ramp, ImageChops.invert(detail))).save(path, quality=92)
)";

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

TEST_F(RealKitTest, SizedJpegLoadMatchesTheWholeDecodeFittedAtEveryScale) {
    if (!HavePillow())
        GTEST_SKIP() << "/usr/bin/python3 with Pillow is not installed";
    Python(kMakePhoto, "1203 803 " + Narrow("photo.jpg"));
    // 1203 wide: 600 leaves the whole decode, 300 half, 150 a quarter, 75 an eighth.
    for (const int32_t side : {1203, 600, 300, 150, 75}) {
        SCOPED_TRACE("fit " + std::to_string(side));
        Probe whole(cfg_);
        ASSERT_TRUE(whole.LoadBitmapFromFile(Path("photo.jpg")));
        whole.ResizeImage(side, false);
        Probe sized(cfg_);
        ASSERT_TRUE(sized.LoadBitmapForSize(Path("photo.jpg"), side, false));
        ASSERT_EQ(sized.GetWidth(), whole.GetWidth());
        ASSERT_EQ(sized.GetHeight(), whole.GetHeight());
        EXPECT_GT(Psnr(Pixels(sized), Pixels(whole)), 36.0);
        whole.Close();
        sized.Close();
    }
    EXPECT_EQ(NewBlocks(), 0u);
}

// The camera samples: the D30's CRW holds a 1440 x 960 JPEG preview (cropped to the decoding's
// 2176 x 1448), the D1's NEF a 160 x 120 RGB one, letterboxed in black, which the 3:2 decoding
// replaces; each load says which picture it took by the cache file it wrote.
TEST_F(RealKitTest, SizedRawLoadsTakeThePreviewOrTheSmallestDecodingLargeEnough) {
    const std::filesystem::path raw = std::filesystem::path(ORVO_SHARED_DIR) / "raw";
    if (!std::filesystem::exists(raw))
        GTEST_SKIP() << raw << " is not there";
    std::filesystem::copy_file(raw / "crw/canon_eos_d30_gil.crw", dir_ / "d30.crw");
    std::filesystem::copy_file(raw / "nef/nikon_d1.nef", dir_ / "d1.nef");
    struct Case {
        const char* leaf;
        int32_t size;
        int width, height;
        const wchar_t* variant; // of the cache file written
    };
    for (const Case& c :
         {Case{"d30.crw", 256, 256, 170, L"-preview"},
          Case{"d30.crw", 1440, 1440, 958, L"-preview"}, Case{"d1.nef", 100, 99, 65, L""},
          Case{"d1.nef", 800, 799, 526, L""}, Case{"d1.nef", 1500, 1500, 987, L"-full"}}) {
        SCOPED_TRACE(std::string(c.leaf) + " at " + std::to_string(c.size));
        std::filesystem::remove_all(dir_ / "cache");
        Probe image(cfg_);
        ASSERT_TRUE(image.LoadBitmapForSize(Path(c.leaf), c.size, false));
        EXPECT_EQ(image.GetWidth(), c.width);
        EXPECT_EQ(image.GetHeight(), c.height);
        std::vector<std::wstring> written;
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / "cache"))
            written.push_back(entry.path().wstring());
        std::sort(written.begin(), written.end());
        std::wstring expected = OtherConfig::GetRawCacheFilename(Path(c.leaf), cfg_);
        expected.insert(expected.size() - 4, c.variant);
        EXPECT_EQ(written, (std::vector<std::wstring>{expected, expected + L".key"}))
            << "the picture and what it was made from";
        image.Close();

        // The next load of the same size comes from that file, with the same result.
        Probe again(cfg_);
        ASSERT_TRUE(again.LoadBitmapForSize(Path(c.leaf), c.size, false));
        EXPECT_EQ(again.GetWidth(), c.width);
        EXPECT_EQ(again.GetHeight(), c.height);
        again.Close();
    }
    EXPECT_EQ(NewBlocks(), 0u);
}

} // namespace
