// orvo thumbs: a batch on several workers, RAW files included, one bad file among good ones.
#include "tool_test.h"

#include <filesystem>

namespace tool_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

class ToolThumbs : public ToolTest {
protected:
    // The tree holds five pictures in four formats and at two depths, plus a text file that must
    // be passed over. One JPEG file is cut after 200 bytes, so a run over the whole tree makes
    // four thumbnails and fails on one.
    void SetUp() override {
        fs::create_directories(dir / "photos/old");
        Put("photos/wide.jpg", CameraJpeg(300, 100));
        Put("photos/old/tall.bmp", Bmp(50, 120, [](uint32_t x, uint32_t y) {
                return Pixel{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0};
            }));
        Put("photos/tiny.jpg", CameraJpeg(20, 10));
        Put("photos/shot.nef", RawFile(96, 64));
        Put("photos/old/broken.jpg", CameraJpeg(64, 64).substr(0, 200));
        Put("photos/notes.txt", "not a picture, and not taken from a folder");
    }
    // The RAWCacheFolder setting points into the scratch folder, so whatever is kept there goes
    // away with the test. Options in `extra` come last on the command line.
    Result Thumbnails(std::vector<std::string> extra) {
        std::vector<std::string> args{"thumbs", "-r",           dir / "photos",
                                      "--out",  dir / "thumbs", "--fit",
                                      "64",     "--set",        "RAWCacheFolder=" + dir / "rc"};
        args.insert(args.end(), extra.begin(), extra.end());
        return Run(args);
    }
};

TEST_F(ToolThumbs, MakesTheGoodOnesAndListsTheBadOne) {
    const Result r = Thumbnails({"--jobs", "3"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("thumbs: 4 made in " + dir / "thumbs"));
    EXPECT_THAT(r.out, HasSubstr("3 workers); 1 failed"));
    EXPECT_THAT(r.err, HasSubstr("orvo thumbs: " + dir / "photos/old/broken.jpg" +
                                 ": a JPEG file that could not be decoded"));
    EXPECT_THAT(r.err, Not(HasSubstr("notes.txt")));
    EXPECT_THAT(r.err, Not(HasSubstr("files/s"))); // no progress bar off a terminal
    using Size = std::pair<uint32_t, uint32_t>;
    // The long side becomes 64 and the short side is cut to a whole number, not rounded: 100 * 64
    // / 300 = 21.3 gives 21, 50 * 64 / 120 = 26.7 gives 26, and 64 * 64 / 96 = 42.7 gives 42 for
    // the RAW file.
    EXPECT_EQ(JpegSize(ReadFile(dir / "thumbs/wide.jpg")), Size(64, 21));
    EXPECT_EQ(JpegSize(ReadFile(dir / "thumbs/tall.jpg")), Size(26, 64));
    EXPECT_EQ(JpegSize(ReadFile(dir / "thumbs/tiny.jpg")), Size(20, 10)); // never enlarged
    // Half size (48 x 32) is smaller than 64: the RAW file is decoded at full size.
    EXPECT_EQ(JpegSize(ReadFile(dir / "thumbs/shot.jpg")), Size(64, 42));
    EXPECT_FALSE(fs::exists(dir / "thumbs/broken.jpg"));
}

TEST_F(ToolThumbs, PngFormatSameNamesAndExistingThumbnails) {
    Put("photos/wide.bmp", Bmp(30, 10, [](uint32_t, uint32_t) { return Pixel{9, 9, 9}; }));
    // Without the damaged file the run can succeed, and the added wide.bmp brings the count back
    // to five.
    fs::remove(dir / "photos/old/broken.jpg");
    Result r = Thumbnails({"--format", "png", "--jobs", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("thumbs: 5 made"));
    // Two pictures called "wide": the second in name order gets "-2".
    EXPECT_EQ(PngSize(ReadFile(dir / "thumbs/wide.png")), std::make_pair(30u, 10u));
    EXPECT_EQ(PngSize(ReadFile(dir / "thumbs/wide-2.png")), std::make_pair(64u, 21u));

    // Thumbnails left by an earlier run are not numbered around like two pictures of the same run.
    // Each one is an error unless --force allows replacing it, so a repeated run makes none.
    r = Thumbnails({"--format", "png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("thumbs: 0 made"));
    EXPECT_THAT(r.err, HasSubstr("exists (use --force to replace it)"));
    r = Thumbnails({"--format", "png", "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("thumbs: 5 made"));
}

TEST_F(ToolThumbs, LargePhotosReadAtAReducedScaleGiveTheSameSizes) {
    Put("photos/big.jpg", CameraJpeg(2000, 1000));
    fs::remove(dir / "photos/old/broken.jpg");
    // A 2000 x 1000 photo read at an eighth is 250 x 125, still larger than 64, so the shortcut
    // must not change the final size. The second pass needs --force because the first has already
    // written the same names.
    for (const bool full : {false, true}) {
        Result r = Thumbnails(full ? std::vector<std::string>{"--force", "--full-decode"}
                                   : std::vector<std::string>{"--force"});
        ASSERT_EQ(r.status, 0) << r.err;
        using Size = std::pair<uint32_t, uint32_t>;
        EXPECT_EQ(JpegSize(ReadFile(dir / "thumbs/big.jpg")), Size(64, 32)) << full;
        EXPECT_EQ(JpegSize(ReadFile(dir / "thumbs/wide.jpg")), Size(64, 21)) << full;
        EXPECT_EQ(JpegSize(ReadFile(dir / "thumbs/tiny.jpg")), Size(20, 10)) << full;
        // The whole decode of a RAW file follows the settings: half size.
        EXPECT_EQ(JpegSize(ReadFile(dir / "thumbs/shot.jpg")), full ? Size(48, 32) : Size(64, 42));
    }
}

TEST_F(ToolThumbs, ThumbnailsReadAtEveryScaleStandUpright) {
    // Stored 2000 x 1000 with orientation 6: upright it stands 1000 x 2000. The fits read it
    // whole, at a half, a quarter and an eighth.
    Put("photos/turned.jpg", CameraJpeg(2000, 1000, true, 6));
    using Size = std::pair<uint32_t, uint32_t>;
    // The long side is 2000, so these fits need exactly 1, 1/2, 1/4 and 1/8 of it. At 125 the
    // width of 62.5 is cut to 62. A turn that was lost or done twice would give a picture wider
    // than it is high.
    for (const auto& [fit, size] :
         {std::pair{1000, Size(500, 1000)}, std::pair{500, Size(250, 500)},
          std::pair{250, Size(125, 250)}, std::pair{125, Size(62, 125)}}) {
        const Result r = Run({"thumbs", dir / "photos/turned.jpg", "--out", dir / "upright",
                              "--fit", std::to_string(fit), "--force"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(JpegSize(ReadFile(dir / "upright/turned.jpg")), size) << fit;
    }
}

TEST_F(ToolThumbs, ProgressBarOnATerminal) {
    // The bar is drawn only when standard error is a terminal, hence this way of running the tool.
    // The two variables keep it away from the configuration and cache of whoever runs the tests.
    const Result r = RunToolOnTerminal(
        {"thumbs", "-r", dir / "photos", "--out", dir / "thumbs", "--fit", "32", "--jobs", "2"},
        {"XDG_CONFIG_HOME=" + dir / "config", "XDG_CACHE_HOME=" + dir / "cache"});
    EXPECT_EQ(r.status, 1);
    // The final state of the bar: every file counted, a rate, nothing left.
    EXPECT_THAT(r.err, HasSubstr("[##############################] 5/5"));
    EXPECT_THAT(r.err, HasSubstr("files/s  0:00 left"));
    EXPECT_THAT(r.err, HasSubstr("broken.jpg: a JPEG file that could not be decoded"));
    EXPECT_THAT(r.out, HasSubstr("thumbs: 4 made"));
}

TEST_F(ToolThumbs, AnOutputFolderInsideTheTreeIsNotReadAgain) {
    const std::vector<std::string> args{
        "thumbs", "-r", dir / "photos", "--out", dir / "photos/thumbs", "--fit", "16", "--force"};
    EXPECT_THAT(Run(args).out, HasSubstr("thumbs: 4 made"));
    // By the second run the tree contains the four thumbnails of the first. Reading them as
    // pictures would raise the count and produce names such as wide-2.jpg.
    EXPECT_THAT(Run(args).out, HasSubstr("thumbs: 4 made"));
    EXPECT_FALSE(fs::exists(dir / "photos/thumbs/wide-2.jpg"));
}

TEST_F(ToolThumbs, AThumbnailNeverReplacesItsPicture) {
    const std::string photo = dir / "photos/wide.jpg";
    const std::string before = ReadFile(photo);
    // The output folder is the picture's own, so the thumbnail's natural name is the picture
    // itself. Although --force permits replacing files, the thumbnail must move to wide-2.jpg,
    // with 100 * 32 / 300 = 10.7 cut to a height of 10.
    const Result r = Run({"thumbs", photo, "--out", dir / "photos", "--fit", "32", "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(photo), before);
    EXPECT_EQ(JpegSize(ReadFile(dir / "photos/wide-2.jpg")), std::make_pair(32u, 10u));
}

} // namespace
} // namespace tool_test
