// Turning, resizing, sharpening and histograms against the recording double: the kit's
// arguments, which buffer the object holds after each step, and what a failure leaves.
#include "double_fixture.h"

#include <array>
#include <cmath>
#include <vector>

namespace {

// Checks the picture edits by comparing the arguments the kit double recorded, the buffer pointers
// the object holds and the number of live blocks. Load puts a scripted picture into a Probe and
// clears the record, so indices into CallsOf count from there. The object can hold two spare
// buffers, the original-size copy for UndoResizeImage and the before-sharpening copy for
// UndoUnsharpMask, and the tests follow when these are made, replaced or dropped. Setting a result
// in the script to 0 makes that kit call fail.
TEST_F(DoubleTest, TurnCodesAndSizes) {
    Probe image(cfg_);
    Load(image, 30, 20);
    void* const buffer = image.m_RgbImg;
    image.RotateImage(true);
    image.RotateImage(false);
    const auto turns = recorder::CallsOf("_IS3QuickRotateImageInPlace");
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[0].Pointer(0), buffer);
    EXPECT_EQ(turns[0].Int(1), 30);
    EXPECT_EQ(turns[0].Int(2), 20);
    EXPECT_EQ(turns[0].Int(3), 0) << "right";
    EXPECT_EQ(turns[0].Int(4), 3);
    EXPECT_EQ(turns[1].Int(1), 20) << "the first turn exchanged the sides";
    EXPECT_EQ(turns[1].Int(3), 2) << "left";
    EXPECT_EQ(image.GetWidth(), 30);
    EXPECT_EQ(image.m_RgbImg, buffer) << "turned in place";

    Script().rotate_result = 0;
    image.RotateImage(true);
    EXPECT_EQ(image.GetWidth(), 30);
    EXPECT_EQ(image.GetHeight(), 20);
    image.Close();
    EXPECT_EQ(NewBlocks(), 0u);
}

// One row of the table: the picture's sides, the limit for the longer side, and the sides the kit
// must be asked for.
struct ResizeCase {
    uint32_t width, height;
    int32_t max_size;
    int64_t new_width, new_height;
};

class Resize : public DoubleTest, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(Resize, WorkedExamples) {
    const ResizeCase& c = GetParam();
    Probe image(cfg_);
    Script().files["/p/big.jpg"].kit_picture = recorder::Picture{c.width, c.height, 0, 1};
    // The double allocates one pixel: nothing reads the source here.
    ASSERT_TRUE(image.LoadBitmapFromFile(L"/p/big.jpg"));
    void* const source = image.m_RgbImg;
    Script().resize_result = 0; // the double would fill the destination; sizes are the point
    image.ResizeImage(c.max_size, false);
    const auto calls = recorder::CallsOf("_IS3ResizeImage");
    ASSERT_EQ(calls.size(), 1u);
    const auto& call = calls.front();
    EXPECT_EQ(call.Pointer(0), source);
    EXPECT_EQ(call.Int(1), c.width);
    EXPECT_EQ(call.Int(2), c.height);
    EXPECT_EQ(call.Int(3), c.width * 3);
    EXPECT_NE(call.Pointer(4), source);
    EXPECT_EQ(call.Int(5), c.new_width);
    EXPECT_EQ(call.Int(6), c.new_height);
    EXPECT_EQ(call.Int(7), c.new_width * 3);
    EXPECT_EQ(call.Int(8), 3);
    EXPECT_EQ(image.GetWidth(), static_cast<int32_t>(c.width)) << "a failed resize changes nothing";
    EXPECT_EQ(image.m_RgbImg, source);
    image.Close();
    EXPECT_EQ(NewBlocks(), 0u);
}

// Sides are cut, not rounded: 2000 x 160 / 3000 is 106.67 and gives 106. For 3456 x 2304 at 800
// the longer side is expected as 799, where exact integer arithmetic would give 800, so a changed
// formula shows here. 640 x 480 at 1024 enlarges by 1.6 to 1024 x 768, and a limit equal to the
// longer side still makes the kit call.
INSTANTIATE_TEST_SUITE_P(
    Table, Resize,
    ::testing::Values(ResizeCase{3000, 2000, 160, 160, 106}, ResizeCase{2000, 3000, 160, 106, 160},
                      ResizeCase{3456, 2304, 800, 799, 533}, ResizeCase{1000, 1000, 300, 300, 300},
                      ResizeCase{640, 480, 1024, 1024, 768}, ResizeCase{640, 480, 640, 640, 480}));

TEST_F(DoubleTest, ResizeKeepsAndReplacesTheOriginalSizeCopy) {
    Probe image(cfg_);
    Load(image, 40, 30, 9);
    void* const first = image.m_RgbImg;
    image.ResizeImage(20, true);
    EXPECT_EQ(image.m_OriginalCopyRgbImg, first);
    EXPECT_EQ(image.GetOriginalSizeWidth(), 40);
    EXPECT_EQ(image.GetOriginalSizeHeight(), 30);
    EXPECT_EQ(image.GetWidth(), 20);
    EXPECT_EQ(image.GetHeight(), 15);
    EXPECT_EQ(image.Pixels()[0], 0x5A);

    void* const second = image.m_RgbImg;
    image.ResizeImage(10, true); // the first copy is released, the 20 x 15 picture kept
    EXPECT_EQ(image.m_OriginalCopyRgbImg, second);
    EXPECT_EQ(image.GetOriginalSizeWidth(), 20);
    image.ResizeImage(4, false); // the copy stays
    EXPECT_EQ(image.m_OriginalCopyRgbImg, second);
    // Live now are the 4 x 2 picture and the 20 x 15 copy; the 10 x 7 picture between them was
    // released because it was not to be kept.
    EXPECT_EQ(NewBlocks(), 2u);

    ASSERT_TRUE(image.UndoResizeImage());
    EXPECT_EQ(image.GetWidth(), 20);
    // The undo leaves the copy in place and works on a duplicate, so it can be repeated. With one
    // shared buffer, a later turn in place would alter the copy too.
    EXPECT_NE(image.m_RgbImg, image.m_OriginalCopyRgbImg) << "a buffer of its own";
    ASSERT_TRUE(image.UndoResizeImage());
    EXPECT_EQ(image.GetHeight(), 15);
    EXPECT_EQ(NewBlocks(), 2u);
    image.Close();
    EXPECT_EQ(NewBlocks(), 0u);
}

TEST_F(DoubleTest, UndoResizeAfterTurnGivesTheUnturnedSize) {
    Probe image(cfg_);
    Load(image, 40, 30);
    image.ResizeImage(20, true);
    // The picture is 20 x 15 here and becomes 15 x 20. The kept copy is not turned with it, so the
    // undo gives back 40 x 30 and the turn is lost.
    image.RotateImage(true);
    EXPECT_EQ(image.GetWidth(), 15);
    ASSERT_TRUE(image.UndoResizeImage());
    EXPECT_EQ(image.GetWidth(), 40);
    EXPECT_EQ(image.GetHeight(), 30);
    image.Close();
}

TEST_F(DoubleTest, ResizeRefusalsChangeNothing) {
    Probe empty(cfg_);
    empty.ResizeImage(100, true);
    empty.RotateImage(true);
    EXPECT_FALSE(empty.UndoResizeImage());
    EXPECT_FALSE(empty.UnsharpMask(100, 1.0, 0, true));
    empty.InitializeHistogram();
    EXPECT_EQ(empty.GetHistogramGrey(), nullptr);
    // The one recorded call comes from constructing the object; the edits above have to return
    // before reaching the kit.
    EXPECT_EQ(recorder::Names(), std::vector<std::string>{"_IS3Initialize"})
        << "no kit call without a picture";

    Probe image(cfg_);
    Load(image, 3000, 2);
    void* const buffer = image.m_RgbImg;
    // 0 or below; a side scaled to no pixels (2 x 160 / 3000 rounds down to 0).
    for (int32_t max_size : {0, -5, 160}) {
        image.ResizeImage(max_size, true);
        EXPECT_EQ(image.m_RgbImg, buffer) << max_size;
        EXPECT_EQ(image.GetWidth(), 3000);
        EXPECT_EQ(image.GetHeight(), 2);
        EXPECT_EQ(image.m_OriginalCopyRgbImg, nullptr);
    }
    EXPECT_FALSE(image.UndoResizeImage());
    EXPECT_EQ(image.m_RgbImg, buffer);
    // FitImage keeps the side that the scale takes below one pixel at one.
    EXPECT_FALSE(image.FitImage(0, false));
    EXPECT_TRUE(image.FitImage(160, true));
    EXPECT_EQ(image.GetWidth(), 160);
    EXPECT_EQ(image.GetHeight(), 1);
    EXPECT_EQ(image.m_OriginalCopyRgbImg, buffer);
    image.Close();

    // An enlargement to 40000 x 40000 would pass the 32-bit byte count.
    Probe square(cfg_);
    Script().files["/p/square.jpg"].kit_picture = recorder::Picture{1000, 1000, 0, 1};
    ASSERT_TRUE(square.LoadBitmapFromFile(L"/p/square.jpg"));
    // 40000 x 40000 x 3 is 4,800,000,000 bytes against a 32-bit limit of 4,294,967,295. The
    // refusal comes before the original is set aside, so no copy is left.
    square.ResizeImage(40000, true);
    EXPECT_EQ(square.GetWidth(), 1000);
    EXPECT_EQ(square.m_OriginalCopyRgbImg, nullptr);
    square.Close();
    // The record was last cleared when the first picture was loaded, so this count covers the
    // refused sizes of both pictures.
    EXPECT_EQ(Count("_IS3ResizeImage"), 1u) << "the one of FitImage";
    EXPECT_EQ(NewBlocks(), 0u);
}

TEST_F(DoubleTest, ExactScalesAndCrops) {
    Probe image(cfg_);
    Load(image, 4, 3);
    auto* rgb = static_cast<uint8_t*>(image.m_RgbImg);
    for (uint8_t i = 0; i < 36; ++i)
        rgb[i] = i;
    // Rectangles that are empty or leave the picture change nothing.
    for (const auto& [left, top, width, height] :
         {std::array<uint32_t, 4>{0, 0, 0, 1}, {4, 0, 1, 1}, {1, 1, 4, 1}, {0, 2, 1, 2}}) {
        // In the 4 x 3 picture these are a width of zero, a start one past the last column,
        // columns 1 to 4 and rows 2 to 3, the last two passing the edge by one.
        EXPECT_FALSE(image.CropImage(left, top, width, height, false));
        EXPECT_EQ(image.m_RgbImg, rgb);
    }
    ASSERT_TRUE(image.CropImage(1, 1, 2, 2, true));
    const auto* cropped = static_cast<const uint8_t*>(image.m_RgbImg);
    // Each source byte holds its own offset, and a row takes 12 bytes. Row 1, column 1 begins at
    // 12 + 3 = 15 and gives bytes 15 to 20; the next row begins 12 further on, at 27.
    EXPECT_EQ(std::vector<uint8_t>(cropped, cropped + 12),
              (std::vector<uint8_t>{15, 16, 17, 18, 19, 20, 27, 28, 29, 30, 31, 32}));
    EXPECT_EQ(image.m_OriginalCopyRgbImg, rgb);
    ASSERT_TRUE(image.UndoResizeImage());
    EXPECT_EQ(image.GetWidth(), 4);

    EXPECT_FALSE(image.ScaleImage(0, 3, false));
    // Both sides are taken as given, without keeping 4:3. This is the first resize call on record,
    // so neither the crop nor the undo went through the kit's resize.
    ASSERT_TRUE(image.ScaleImage(11, 7, false));
    const auto call = recorder::CallsOf("_IS3ResizeImage").at(0);
    EXPECT_EQ(call.Int(5), 11);
    EXPECT_EQ(call.Int(6), 7);
    EXPECT_EQ(image.GetWidth(), 11);
    EXPECT_EQ(image.GetHeight(), 7);
    image.Close();
    EXPECT_EQ(NewBlocks(), 0u);
}

TEST_F(DoubleTest, SharpeningArguments) {
    Probe image(cfg_);
    Load(image, 7, 5);
    for (int32_t amount : {100, 150, 50, -20, 1000}) {
        // Makes index 0 below the call of this pass, and leaves the last pass, with amount 1000,
        // for the check after the loop.
        recorder::ClearCalls();
        void* const source = image.m_RgbImg;
        ASSERT_TRUE(image.UnsharpMask(amount, 2.5, 3, false));
        const auto call = recorder::CallsOf("_IS3UnsharpMaskImage").at(0);
        EXPECT_EQ(call.Pointer(0), source);
        EXPECT_EQ(call.Int(1), 7);
        EXPECT_EQ(call.Int(2), 5);
        EXPECT_EQ(call.Int(3), 3);
        EXPECT_EQ(call.Int(4), 21);
        EXPECT_EQ(call.Pointer(5), image.m_RgbImg);
        EXPECT_NE(call.Pointer(5), source);
        EXPECT_EQ(call.Int(6), 21);
        EXPECT_EQ(call.Int(7), 3);
        // Compared for exact equality, so the code under test has to multiply by 0.01 as well; a
        // division by 100 may differ in the last bit.
        EXPECT_EQ(call.Real(8), static_cast<double>(amount) * 0.01) << amount;
        EXPECT_EQ(call.Real(9), 2.5);
        EXPECT_EQ(call.Int(10), 7);
    }
    EXPECT_EQ(recorder::CallsOf("_IS3UnsharpMaskImage").at(0).Real(8), 10.0);
    image.Close();
    EXPECT_EQ(NewBlocks(), 0u);
}

TEST_F(DoubleTest, SharpeningRangeChecksKeepTheCopy) {
    Probe image(cfg_);
    Load(image, 4, 4, 10);
    ASSERT_TRUE(image.UnsharpMask(100, 1.0, 0, true));
    void* const copy = image.m_BeforeUnsharpCopyRgbImg;
    void* const current = image.m_RgbImg;
    recorder::ClearCalls();
    struct Case {
        double radius;
        int32_t threshold;
    };
    // The accepted radius runs from 0.1 to 250 and the threshold from 0 to 255, ends included. NaN
    // is neither less nor greater than a limit, so a check for too small or too large would let it
    // through.
    for (const Case& c : {Case{0.09, 0}, Case{250.5, 0}, Case{std::nan(""), 0}, Case{-1.0, 0},
                          Case{1.0, -1}, Case{1.0, 256}}) {
        EXPECT_FALSE(image.UnsharpMask(100, c.radius, c.threshold, true))
            << c.radius << " " << c.threshold;
        EXPECT_EQ(image.m_BeforeUnsharpCopyRgbImg, copy);
        EXPECT_EQ(image.m_RgbImg, current);
    }
    EXPECT_EQ(Count("_IS3UnsharpMaskImage"), 0u);
    for (const Case& c : {Case{0.1, 0}, Case{250.0, 255}})
        EXPECT_TRUE(image.UnsharpMask(100, c.radius, c.threshold, false));
    image.Close();
}

TEST_F(DoubleTest, SharpeningUndoChain) {
    Probe image(cfg_);
    Load(image, 4, 4, 10);
    // The double's sharpening adds 1 to every byte.
    ASSERT_TRUE(image.UnsharpMask(100, 1.0, 0, true));
    EXPECT_EQ(image.Pixels()[0], 11);
    // The copy moves on with the picture: it now holds 11 and the block with 10 is gone, so one
    // undo reaches 11 and a second finds nothing.
    ASSERT_TRUE(image.UnsharpMask(100, 1.0, 0, true));
    EXPECT_EQ(image.Pixels()[0], 12);
    EXPECT_EQ(NewBlocks(), 2u) << "the first copy was released";
    ASSERT_TRUE(image.UndoUnsharpMask());
    EXPECT_EQ(image.Pixels()[0], 11);
    EXPECT_FALSE(image.UndoUnsharpMask());
    EXPECT_EQ(image.Pixels()[0], 11);

    ASSERT_TRUE(image.UnsharpMask(100, 1.0, 0, true));
    // Sharpening without keeping drops the copy made one step before. Otherwise an undo would go
    // back two steps, from 13 to 11.
    ASSERT_TRUE(image.UnsharpMask(100, 1.0, 0, false));
    EXPECT_EQ(image.m_BeforeUnsharpCopyRgbImg, nullptr);
    EXPECT_FALSE(image.UndoUnsharpMask());
    EXPECT_EQ(image.Pixels()[0], 13);
    EXPECT_EQ(NewBlocks(), 1u);
    image.Close();
}

TEST_F(DoubleTest, SharpeningFailureRestoresTheSourceAndDropsTheCopy) {
    Probe image(cfg_);
    Load(image, 4, 4, 10);
    ASSERT_TRUE(image.UnsharpMask(100, 1.0, 0, true));
    void* const current = image.m_RgbImg;
    Script().unsharp_result = 0;
    // The kit fails after the arguments were accepted. The picture stays at 11, but the copy
    // holding 10 is released too, unlike after a range refusal, which keeps it.
    EXPECT_FALSE(image.UnsharpMask(100, 1.0, 0, true));
    EXPECT_EQ(image.m_RgbImg, current);
    EXPECT_EQ(image.Pixels()[0], 11);
    EXPECT_EQ(image.m_BeforeUnsharpCopyRgbImg, nullptr);
    EXPECT_EQ(NewBlocks(), 1u);
    image.Close();
}

// The before-sharpening copy has the size the picture had when it was made; a change of size or
// arrangement drops it, so an undo can never put back a buffer of another layout.
TEST_F(DoubleTest, SizeOrArrangementChangeDropsTheSharpeningCopy) {
    struct Step {
        const char* what;
        void (*change)(Probe&);
    };
    // Lambdas without captures convert to the plain function pointer in Step. An ASSERT inside one
    // returns from the lambda alone, so the checks after it still run.
    const Step steps[] = {
        {"resize", [](Probe& i) { i.ResizeImage(10, false); }},
        {"resize keeping the original", [](Probe& i) { i.ResizeImage(10, true); }},
        {"turn", [](Probe& i) { i.RotateImage(true); }},
        {"undo resize", [](Probe& i) { ASSERT_TRUE(i.UndoResizeImage()); }},
    };
    for (const Step& step : steps) {
        Probe image(cfg_);
        Load(image, 40, 30);
        // Keeping the original here gives the undo resize step something to go back to.
        image.ResizeImage(20, true);
        ASSERT_TRUE(image.UnsharpMask(100, 1.0, 0, true));
        step.change(image);
        EXPECT_EQ(image.m_BeforeUnsharpCopyRgbImg, nullptr) << step.what;
        EXPECT_FALSE(image.UndoUnsharpMask()) << step.what;
        image.Close();
        EXPECT_EQ(NewBlocks(), 0u) << step.what;
    }
}

TEST_F(DoubleTest, HistogramsAreMadeOnceAndFilledAgain) {
    Probe image(cfg_);
    EXPECT_EQ(image.GetHistogramGrey(), nullptr);
    EXPECT_EQ(image.GetHistogramRed(), nullptr);
    EXPECT_EQ(image.GetHistogramGreen(), nullptr);
    EXPECT_EQ(image.GetHistogramBlue(), nullptr);
    Load(image, 7, 5);
    image.InitializeHistogram();
    int32_t* const grey = image.GetHistogramGrey();
    int32_t* const red = image.GetHistogramRed();
    int32_t* const green = image.GetHistogramGreen();
    int32_t* const blue = image.GetHistogramBlue();
    for (int32_t* h : {grey, red, green, blue}) {
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h[0], 35);
    }
    const auto brightness = recorder::CallsOf("_IS3GetBrightnessHistogram").at(0);
    EXPECT_EQ(brightness.Pointer(0), image.m_RgbImg);
    EXPECT_EQ(brightness.Int(1), 7);
    EXPECT_EQ(brightness.Int(2), 5);
    EXPECT_EQ(brightness.Int(3), 3);
    EXPECT_EQ(brightness.Int(4), 21);
    EXPECT_EQ(brightness.Pointer(5), grey);
    EXPECT_EQ(brightness.Int(6), 0);
    const auto channels = recorder::CallsOf("_IS3GetImageChannelHistograms").at(0);
    EXPECT_EQ(channels.Int(4), 21);
    EXPECT_EQ(channels.Pointer(5), red);
    EXPECT_EQ(channels.Pointer(6), green);
    EXPECT_EQ(channels.Pointer(7), blue);

    // 5 x 4 / 7 is 2.86 and gives a height of 2, so the second filling must leave 8 in entry 0.
    // Adding to the old contents would leave 43.
    image.ResizeImage(4, false);
    image.InitializeHistogram();
    EXPECT_EQ(image.GetHistogramGrey(), grey) << "the addresses handed out stay valid";
    EXPECT_EQ(image.GetHistogramBlue(), blue);
    EXPECT_EQ(grey[0], 4 * 2);
    image.Close();
    EXPECT_EQ(image.GetHistogramGrey(), nullptr);
}

} // namespace
