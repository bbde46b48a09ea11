// Turning, resizing, sharpening and histograms on the real kit: pixel results and undo chains.
#include "fixture_builders/icc_profile.h"
#include "fixture_builders/photo_jpeg.h"
#include "real_fixture.h"
#include "tiff_fixture.h"

namespace {

// Checks picture edits against pixel data held in memory, mostly samples a test can compute for
// itself. Load writes a generated gradient to in.tif in the test's folder, reads it back through a
// Probe and leaves the same samples in pixels_, which the tests compare with the edited picture.
// The colour test builds a JPEG with a profile instead and takes its references from separate
// Probes. Where a test ends on NewBlocks, it closes its Probes first, because that count covers
// the global memory blocks gained since SetUp.
class RealEdit : public RealKitTest {
protected:
    // A width x height gradient loaded from a TIFF built in code.
    void Load(Probe& image, uint32_t width, uint32_t height) {
        pixels_ = testtiff::Gradient(width, height);
        WriteBytes(Path("in.tif"), testtiff::RgbTiff(width, height, pixels_));
        ASSERT_TRUE(image.LoadBitmapFromFile(Path("in.tif")));
    }
    // The samples of the last Load: RGB, three bytes a pixel, rows packed without padding. Another
    // Load overwrites them, so a test that needs the earlier picture must copy them first.
    std::vector<uint8_t> pixels_;
};

TEST_F(RealEdit, QuarterTurns) {
    Probe image(cfg_);
    Load(image, 5, 3);
    image.RotateImage(true);
    ASSERT_EQ(image.GetWidth(), 3);
    ASSERT_EQ(image.GetHeight(), 5);
    // Clockwise: the new row y is the old column y read from the bottom up.
    for (uint32_t y = 0; y < 5; ++y) {
        for (uint32_t x = 0; x < 3; ++x) {
            const uint8_t* turned = image.Pixels() + (y * 3 + x) * 3;
            // The old picture is 5 wide, so new pixel (0,0) is old column 0 of row 2, at byte (2 *
            // 5 + 0) * 3 = 30, and new pixel (2,4) is old column 4 of row 0, at byte 12.
            const uint8_t* old = &pixels_[((2 - x) * 5 + y) * 3];
            ASSERT_TRUE(std::equal(old, old + 3, turned)) << x << "," << y;
        }
    }
    // A quarter turn only moves pixels, so turning back must give exactly the bytes loaded.
    image.RotateImage(false);
    EXPECT_EQ(image.GetWidth(), 5);
    EXPECT_EQ(Pixels(image), pixels_);
    image.Close();
    EXPECT_EQ(NewBlocks(), 0u);
}

// Each EXIF orientation (EXIF 2.3, Orientation) as where the stored pixel of an output pixel
// is, written from the tag's definition rather than from the turn and mirror that make it.
TEST_F(RealEdit, ApplyOrientationStandsEachCodeUpright) {
    // Unequal sides make a missing swap of width and height show up. They are constants because
    // the lambdas below capture nothing, which is what lets them convert to plain function
    // pointers.
    constexpr uint32_t W = 5, H = 3;
    struct Case {
        int32_t code;
        bool swaps;
        uint32_t (*sx)(uint32_t ox, uint32_t oy);
        uint32_t (*sy)(uint32_t ox, uint32_t oy);
    };
    const Case cases[] = {
        {1, false, [](uint32_t x, uint32_t) { return x; }, [](uint32_t, uint32_t y) { return y; }},
        {2, false, [](uint32_t x, uint32_t) { return W - 1 - x; },
         [](uint32_t, uint32_t y) { return y; }},
        {3, false, [](uint32_t x, uint32_t) { return W - 1 - x; },
         [](uint32_t, uint32_t y) { return H - 1 - y; }},
        {4, false, [](uint32_t x, uint32_t) { return x; },
         [](uint32_t, uint32_t y) { return H - 1 - y; }},
        {5, true, [](uint32_t, uint32_t y) { return y; }, [](uint32_t x, uint32_t) { return x; }},
        {6, true, [](uint32_t, uint32_t y) { return y; },
         [](uint32_t x, uint32_t) { return H - 1 - x; }},
        {7, true, [](uint32_t, uint32_t y) { return W - 1 - y; },
         [](uint32_t x, uint32_t) { return H - 1 - x; }},
        {8, true, [](uint32_t, uint32_t y) { return W - 1 - y; },
         [](uint32_t x, uint32_t) { return x; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Probe image(cfg_);
        Load(image, W, H);
        ASSERT_TRUE(image.ApplyOrientation(c.code));
        // The pixels now stand upright, so the reported orientation is 1 whatever code was
        // applied.
        EXPECT_EQ(image.GetOrientation(), 1);
        const uint32_t ow = c.swaps ? H : W, oh = c.swaps ? W : H;
        ASSERT_EQ(image.GetWidth(), static_cast<int32_t>(ow));
        ASSERT_EQ(image.GetHeight(), static_cast<int32_t>(oh));
        for (uint32_t oy = 0; oy < oh; ++oy) {
            for (uint32_t ox = 0; ox < ow; ++ox) {
                const uint8_t* got = image.Pixels() + (oy * ow + ox) * 3;
                // For code 6, output (0,0) has sx = 0 and sy = 3 - 1 - 0 = 2, the bottom left
                // stored pixel, just as in a clockwise turn.
                const uint8_t* stored = &pixels_[(c.sy(ox, oy) * W + c.sx(ox, oy)) * 3];
                ASSERT_TRUE(std::equal(stored, stored + 3, got)) << ox << "," << oy;
            }
        }
        // The codes end at 8; one outside them is refused.
        EXPECT_FALSE(image.ApplyOrientation(9));
        image.Close();
    }
    EXPECT_EQ(NewBlocks(), 0u);
}

TEST_F(RealEdit, ResizeUndoChain) {
    Probe image(cfg_);
    Load(image, 300, 200);
    // The true asks for a copy of the picture as it was before the resize. The height follows the
    // width and is cut down: 200 * 160 / 300 = 106.67 gives 106.
    image.ResizeImage(160, true);
    EXPECT_EQ(image.GetWidth(), 160);
    EXPECT_EQ(image.GetHeight(), 106);
    const auto first = Pixels(image);
    image.ResizeImage(100, true); // replaces the copy with the 160 x 106 picture
    image.ResizeImage(50, false); // keeps it
    EXPECT_EQ(image.GetWidth(), 50);
    // One undo goes back past both the 50 and the 100 wide pictures, since there is a single copy
    // and not a stack of steps.
    ASSERT_TRUE(image.UndoResizeImage());
    EXPECT_EQ(image.GetWidth(), 160);
    EXPECT_EQ(Pixels(image), first);
    // Undoing does not use up the copy, so a second undo succeeds and gives the same picture.
    ASSERT_TRUE(image.UndoResizeImage());
    EXPECT_EQ(Pixels(image), first);
    image.Close();

    Probe turned(cfg_);
    Load(turned, 30, 20);
    turned.ResizeImage(30, true);
    EXPECT_EQ(turned.GetWidth(), 30) << "the same size still goes through the kit";
    turned.RotateImage(true);
    // The copy was taken before the turn and is not turned along with the picture, so the width
    // goes from 20 back to 30.
    ASSERT_TRUE(turned.UndoResizeImage());
    EXPECT_EQ(turned.GetWidth(), 30);
    EXPECT_EQ(Pixels(turned), pixels_) << "the unturned picture";
    turned.Close();
    EXPECT_EQ(NewBlocks(), 0u);
}

TEST_F(RealEdit, ColoursOfTheCurrentPictureAloneLeaveTheKeptCopyInItsOwn) {
    WriteBytes(Path("tagged.jpg"),
               photo_jpeg::Encode(testtiff::Gradient(120, 80), 120, 80, 90,
                                  icc_profile::JpegSection(icc_profile::Gamma18())));
    const auto loaded = [&](Probe& image) {
        ASSERT_TRUE(image.LoadBitmapFromFile(Path("tagged.jpg")));
        ASSERT_TRUE(image.ReadMetadata());
        ASSERT_TRUE(image.HasColorProfile());
    };
    // References: the picture as read and converted, and its 60 x 40 scaling converted.
    Probe whole(cfg_), small(cfg_);
    loaded(whole);
    // JPEG is lossy, so the reference is what the load gave and not the gradient that was encoded.
    const std::vector<uint8_t> as_read = Pixels(whole);
    ASSERT_TRUE(whole.ConvertToSRGB());
    // Without this, a conversion that did nothing would pass the comparisons below.
    ASSERT_NE(Pixels(whole), as_read) << "the profile must change the colours";
    loaded(small);
    ASSERT_TRUE(small.ScaleImage(60, 40, false));
    ASSERT_TRUE(small.ConvertToSRGB());

    // Sizes one after another from the kept copy, each converted after its resize.
    Probe image(cfg_);
    loaded(image);
    // The second round matters: had the first conversion also reached the copy, or left the sRGB
    // profile on the restored picture, the result would no longer match the reference.
    for (int size = 0; size < 2; ++size) {
        ASSERT_TRUE(image.ScaleImage(60, 40, true));
        ASSERT_TRUE(image.ConvertPictureToSRGB());
        EXPECT_EQ(Pixels(image), Pixels(small)) << size;
        ASSERT_TRUE(image.UndoResizeImage());
        EXPECT_EQ(Pixels(image), as_read) << "the copy as read, with its own profile";
    }
    ASSERT_TRUE(image.ConvertPictureToSRGB());
    EXPECT_EQ(Pixels(image), Pixels(whole));

    // ConvertToSRGB converts a copy left apart from its own profile.
    Probe both(cfg_);
    loaded(both);
    ASSERT_TRUE(both.ScaleImage(60, 40, true));
    ASSERT_TRUE(both.ConvertPictureToSRGB());
    // The small picture is already sRGB while the copy still has the file's profile, so each must
    // be converted from its own. Treating both alike would convert one twice or the other not at
    // all.
    ASSERT_TRUE(both.ConvertToSRGB());
    EXPECT_EQ(Pixels(both), Pixels(small)) << "sRGB's own profile leaves the pixels";
    ASSERT_TRUE(both.UndoResizeImage());
    EXPECT_EQ(Pixels(both), Pixels(whole));
    for (Probe* p : {&whole, &small, &image, &both})
        p->Close();
    EXPECT_EQ(NewBlocks(), 0u);
}

TEST_F(RealEdit, SharpeningUndoChain) {
    Probe image(cfg_);
    Load(image, 40, 30);
    ASSERT_TRUE(image.UnsharpMask(150, 2.0, 0, true));
    const auto once = Pixels(image);
    EXPECT_NE(once, pixels_);
    // Sharpening what is already sharpened replaces the copy, so the undo leads to the once
    // sharpened picture and not to the loaded one.
    ASSERT_TRUE(image.UnsharpMask(150, 2.0, 0, true));
    ASSERT_TRUE(image.UndoUnsharpMask());
    EXPECT_EQ(Pixels(image), once);
    // Unlike the resize undo, this one uses up its copy.
    EXPECT_FALSE(image.UndoUnsharpMask());
    ASSERT_TRUE(image.UnsharpMask(100, 1.0, 3, true));
    // A refused call must not touch the copy kept by the call before it; otherwise the undo below
    // would not return to the once sharpened picture.
    EXPECT_FALSE(image.UnsharpMask(100, 0.05, 3, true));
    ASSERT_TRUE(image.UndoUnsharpMask());
    EXPECT_EQ(Pixels(image), once);
    image.Close();
    EXPECT_EQ(NewBlocks(), 0u);
}

TEST_F(RealEdit, ExportOfALoadedPicture) {
    namespace gp = platform::gdiplus;
    // Widths 1 to 5 give rows of 3, 6, 9, 12 and 15 bytes and strides of 4, 8, 12, 12 and 16,
    // which covers every amount of padding from 0 to 3.
    for (uint32_t width = 1; width <= 5; ++width) {
        Probe image(cfg_);
        Load(image, width, 3);
        auto bitmap = image.GetBitmap();
        ASSERT_NE(bitmap, nullptr);
        gp::BitmapData data;
        const gp::Rect all{0, 0, static_cast<int32_t>(width), 3};
        bitmap->LockBits(&all, gp::ImageLockModeRead, gp::PixelFormat24bppRGB, &data);
        EXPECT_EQ(data.Stride, static_cast<int32_t>((width * 3 + 3) / 4 * 4));
        for (uint32_t y = 0; y < 3; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t* rgb = &pixels_[(y * width + x) * 3];
                // The bitmap holds blue first and its rows lie Stride bytes apart, while pixels_
                // is RGB and packed.
                const uint8_t* bgr =
                    &static_cast<const uint8_t*>(data.Scan0)[y * uint32_t(data.Stride) + x * 3];
                EXPECT_TRUE(bgr[0] == rgb[2] && bgr[1] == rgb[1] && bgr[2] == rgb[0])
                    << width << ": " << x << "," << y;
            }
        }
        bitmap->UnlockBits(&data);
        image.Close();
    }
    EXPECT_EQ(NewBlocks(), 0u);
}

TEST_F(RealEdit, Histograms) {
    Probe image(cfg_);
    Load(image, 13, 11);
    image.InitializeHistogram();
    for (int32_t* histogram : {image.GetHistogramGrey(), image.GetHistogramRed(),
                               image.GetHistogramGreen(), image.GetHistogramBlue()}) {
        ASSERT_NE(histogram, nullptr);
        long sum = 0;
        for (int i = 0; i < 256; ++i)
            sum += histogram[i];
        // Each pixel counts once in each array, so every array adds up to 143.
        EXPECT_EQ(sum, 13 * 11);
    }
    image.Close();

    std::vector<uint8_t> red(7 * 5 * 3, 0);
    for (size_t i = 0; i < red.size(); i += 3)
        red[i] = 255;
    WriteBytes(Path("red.tif"), testtiff::RgbTiff(7, 5, red));
    Probe pure(cfg_);
    ASSERT_TRUE(pure.LoadBitmapFromFile(Path("red.tif")));
    pure.InitializeHistogram();
    // All 35 pixels are 255 in red and 0 in green and blue, so swapped channels would put the
    // counts in the wrong bins.
    EXPECT_EQ(pure.GetHistogramRed()[255], 35);
    EXPECT_EQ(pure.GetHistogramGreen()[0], 35);
    EXPECT_EQ(pure.GetHistogramBlue()[0], 35);
    pure.Close();
}

// A host keeps the arrays the getters gave from the first InitializeHistogram until Close: a
// second load leaves them readable (AddressSanitizer sees a freed one), and the next count
// fills the same arrays.
TEST_F(RealEdit, HistogramArraysLiveUntilClose) {
    Probe image(cfg_);
    Load(image, 13, 11);
    image.InitializeHistogram();
    int32_t* const held[] = {image.GetHistogramGrey(), image.GetHistogramRed(),
                             image.GetHistogramGreen(), image.GetHistogramBlue()};
    // Loads over the open picture without a Close, so the held pointers must stay valid.
    Load(image, 6, 4);
    for (int32_t* histogram : held) {
        ASSERT_NE(histogram, nullptr);
        long sum = 0;
        for (int i = 0; i < 256; ++i)
            sum += histogram[i];
        EXPECT_EQ(sum, 13 * 11) << "the counts of the picture last counted";
    }
    EXPECT_EQ(image.GetHistogramGrey(), held[0]);
    image.InitializeHistogram();
    EXPECT_EQ(image.GetHistogramRed(), held[1]);
    long sum = 0;
    for (int i = 0; i < 256; ++i)
        sum += held[1][i];
    // 24 and not 143 + 24 = 167: a new count starts from zero in the same arrays.
    EXPECT_EQ(sum, 6 * 4);
    image.Close();
    // After Close the getters give null, and the pointers in held must no longer be read.
    EXPECT_EQ(image.GetHistogramGrey(), nullptr);
}

} // namespace
