// Loading for a size on the real stand-ins: the reduced JPEG decode gives the size and, within
// the resampler's tolerance, the picture of the whole decode fitted by ResizeImage.
#include "real_fixture.h"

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

} // namespace
