// orvo thumbs: a batch on several workers, RAW files included, one bad file among good ones.
#include "tool_test.h"

#include "fixture_builders/icc_profile.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace tool_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

class ToolThumbs : public ToolTest {
protected:
    void SetUp() override {
        fs::create_directories(dir / "photos/old");
        Put("photos/wide.jpg", CameraJpeg(300, 100));
        // Both coordinates fit a byte, as x stays below 50 and y below 120.
        Put("photos/old/tall.bmp", Bmp(50, 120, [](uint32_t x, uint32_t y) {
                return Pixel{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0};
            }));
        Put("photos/tiny.jpg", CameraJpeg(20, 10));
        Put("photos/shot.nef", RawFile(96, 64));
        // The first 200 bytes still look like a JPEG, so the file counts as a picture that failed
        // and not as one to be skipped.
        Put("photos/old/broken.jpg", CameraJpeg(64, 64).substr(0, 200));
        Put("photos/notes.txt", "not a picture, and not taken from a folder");
    }
    Result Thumbnails(std::vector<std::string> extra) {
        // Sources, output folder and size are the same for all calls, which lets a second call
        // find the thumbnails of the first. The RAW cache is put in the scratch folder as well.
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
    EXPECT_THAT(r.out, HasSubstr("thumbs: 4 made, 0 up to date in " + dir / "thumbs"));
    // The text file is counted as skipped and does not appear on standard error; the status 1
    // comes from broken.jpg alone.
    EXPECT_THAT(r.out, HasSubstr("3 workers); 1 skipped: not pictures; 1 failed"));
    EXPECT_THAT(r.err, HasSubstr("orvo thumbs: " + dir / "photos/old/broken.jpg" +
                                 ": a JPEG file that could not be decoded"));
    EXPECT_THAT(r.err, Not(HasSubstr("notes.txt")));
    EXPECT_THAT(r.err, Not(HasSubstr("files/s"))); // no progress bar off a terminal
    using Size = std::pair<uint32_t, uint32_t>;
    // The longer side exactly 64, the shorter rounded to the nearest pixel (21.33, 26.67).
    EXPECT_EQ(JpegSize(ReadFile(dir / "thumbs/wide.jpg")), Size(64, 21));
    // 50 x 120 scaled by 64/120 is 26.67 x 64.
    EXPECT_EQ(JpegSize(ReadFile(dir / "thumbs/old/tall.jpg")), Size(27, 64));
    EXPECT_EQ(JpegSize(ReadFile(dir / "thumbs/tiny.jpg")), Size(20, 10)); // never enlarged
    // Half size (48 x 32) is smaller than 64: the RAW file is decoded at full size.
    EXPECT_EQ(JpegSize(ReadFile(dir / "thumbs/shot.jpg")), Size(64, 43));
    // A picture that fails must leave no output file behind.
    EXPECT_FALSE(fs::exists(dir / "thumbs/old/broken.jpg"));
}

TEST_F(ToolThumbs, ARerunMakesOnlyWhatChanged) {
    // Another "wide" beside wide.jpg, with the same output name once both become PNG. "wide.bmp"
    // sorts before "wide.jpg", so it gets wide.png. It also brings the number of good pictures to
    // five.
    Put("photos/wide.bmp", Bmp(30, 10, [](uint32_t, uint32_t) { return Pixel{9, 9, 9}; }));
    fs::remove(dir / "photos/old/broken.jpg");
    Result r = Thumbnails({"--format", "png", "--jobs", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("thumbs: 5 made, 0 up to date"));
    // Two pictures called "wide" in one folder: the second in name order gets "-2".
    EXPECT_EQ(PngSize(ReadFile(dir / "thumbs/wide.png")), std::make_pair(30u, 10u));
    EXPECT_EQ(PngSize(ReadFile(dir / "thumbs/wide-2.png")), std::make_pair(64u, 21u));

    // Nothing changed: every thumbnail is up to date, and none is written.
    const auto written = fs::last_write_time(dir / "thumbs/wide-2.png");
    // --jobs is left out this time, and the thumbnails still count as up to date: the number of
    // workers is not among the options that make them anew.
    r = Thumbnails({"--format", "png"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("thumbs: 0 made, 5 up to date"));
    // The unchanged time shows that the file was left alone, not written again with the same
    // contents.
    EXPECT_EQ(fs::last_write_time(dir / "thumbs/wide-2.png"), written);

    // The same pictures and folder by other spellings, from the working folder: one picture
    // each, up to date.
    r = RunTool({"thumbs", "-r", "photos", "--out", "./thumbs/", "--fit", "64", "--format", "png",
                 "--set", "RAWCacheFolder=" + dir / "rc"},
                dir.path(), {"HOME=" + dir.path(), "XDG_CONFIG_HOME=" + dir / "config"});
    // The run starts in the scratch folder and names "photos" and "./thumbs/" relative to it, so
    // the paths must be brought to one form before they are compared with the records of the
    // earlier runs.
    EXPECT_THAT(r.out, HasSubstr("thumbs: 0 made, 5 up to date")) << r.err;

    // A changed picture, a changed option, --force, a thumbnail changed by hand.
    Put("photos/wide.jpg", CameraJpeg(200, 100));
    // The new wide.jpg has the shape 2:1 instead of 3:1, so its thumbnail turns from 64 x 21 into
    // 64 x 32. It keeps the name wide-2 although wide.bmp did not change.
    r = Thumbnails({"--format", "png"});
    EXPECT_THAT(r.out, HasSubstr("thumbs: 1 made, 4 up to date")) << r.err;
    EXPECT_EQ(PngSize(ReadFile(dir / "thumbs/wide-2.png")), std::make_pair(64u, 32u));
    // --strip changes how a thumbnail is made, so all five are out of date at once. The next call
    // has the same options and makes them again only because of --force.
    EXPECT_THAT(Thumbnails({"--format", "png", "--strip"}).out, HasSubstr("5 made, 0 up"));
    EXPECT_THAT(Thumbnails({"--format", "png", "--strip", "--force"}).out,
                HasSubstr("5 made, 0 up"));
    // The index knows tiny.png as made by orvo from this picture, so the altered file is replaced
    // without --force, unlike the unknown file further down.
    Put("thumbs/tiny.png", "edited");
    EXPECT_THAT(Thumbnails({"--format", "png", "--strip"}).out, HasSubstr("1 made, 4 up"));

    // A file orvo did not make (here: the index is gone) is replaced only with --force.
    fs::remove(dir / "thumbs/tiny.jpg");
    ASSERT_EQ(Thumbnails({}).status, 0);
    // With the index goes the knowledge of which files orvo made. The thumbnails on disk then look
    // like anybody's files.
    fs::remove(dir / "thumbs/.orvo-index");
    Put("thumbs/tiny.jpg", "mine");
    r = Thumbnails({});
    EXPECT_EQ(r.status, 1);
    // None made and none up to date: the other four thumbnails are refused too, since no record
    // vouches for them any more.
    EXPECT_THAT(r.out, HasSubstr("thumbs: 0 made, 0 up to date"));
    EXPECT_THAT(r.err, HasSubstr("tiny.jpg exists, and orvo did not make it from this picture "
                                 "(use --force to replace it)"));
    EXPECT_EQ(ReadFile(dir / "thumbs/tiny.jpg"), "mine");
    r = Thumbnails({"--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(JpegSize(ReadFile(dir / "thumbs/tiny.jpg")), std::make_pair(20u, 10u));
}

TEST_F(ToolThumbs, TheIndexOutlivesAStoppedRunAndServesOneRunAtATime) {
    fs::remove(dir / "photos/old/broken.jpg");
    ASSERT_EQ(Thumbnails({}).status, 0);
    // A record cut short by a run that was killed, and a line of another shape.
    const std::string index = dir / "thumbs/.orvo-index";
    // The last record has no newline and names old/tall.jpg again. Neither line may hide the good
    // record of that thumbnail further up, so four are still up to date.
    WriteFile(index, ReadFile(index) + "not a record\nold/tall.jpg\t/x");
    Result r = Thumbnails({});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("0 made, 4 up to date"));
    // The file must end in a newline after the run, or the next record added would be joined to
    // the one cut short.
    EXPECT_EQ(ReadFile(index).back(), '\n');
    EXPECT_THAT(Thumbnails({}).out, HasSubstr("0 made, 4 up to date"));

    // Another run holds the folder.
    const int folder = ::open((dir / "thumbs").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    // flock ties the lock to this open descriptor, so the tool, which opens the folder for itself
    // in another process, finds it taken.
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);
    // --force replaces files but does not get past the lock.
    r = Thumbnails({"--force"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("another run of orvo is writing into this folder"));
    ::close(folder);
    // Closing the descriptor released the lock, so the same command now works, with nothing to
    // clean up in the folder.
    EXPECT_THAT(Thumbnails({"--force"}).out, HasSubstr("4 made, 0 up to date"));
}

TEST_F(ToolThumbs, TheTreeIsKeptAndPicturesNamedByThemselvesGoFlat) {
    fs::remove(dir / "photos/old/broken.jpg");
    ASSERT_EQ(Thumbnails({}).status, 0);
    // Paths are kept relative to the folder that was named: "old" appears under thumbs, "photos"
    // does not.
    EXPECT_TRUE(fs::exists(dir / "thumbs/old/tall.jpg"));
    EXPECT_TRUE(fs::exists(dir / "thumbs/wide.jpg"));
    // The same two pictures given as files: tall.jpg now lands directly in the output folder,
    // without "old".
    const Result r = Run({"thumbs", dir / "photos/old/tall.bmp", dir / "photos/wide.jpg", "--out",
                          dir / "flat", "--fit", "16"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "flat/tall.jpg"));
    EXPECT_TRUE(fs::exists(dir / "flat/wide.jpg"));
}

TEST_F(ToolThumbs, ASecondCardNeverReplacesTheFirstCardsThumbnails) {
    // Both cards have a picture at the same relative path, as cameras number alike. The widths
    // differ so that the size of a thumbnail tells its card: 120 x 40 becomes 60 x 20, and 80 x 40
    // becomes 60 x 30.
    for (const auto& [card, width] : {std::pair{"card1", 120u}, std::pair{"card2", 80u}}) {
        fs::create_directories(dir / (std::string(card) + "/DCIM"));
        Put(std::string(card) + "/DCIM/DSCN0869.JPG", CameraJpeg(width, 40));
    }
    const auto run = [&](std::vector<std::string> cards, bool force) {
        std::vector<std::string> args{"thumbs", "-r"};
        for (const std::string& card : cards)
            args.push_back(dir / card);
        args.insert(args.end(), {"--out", dir / "t", "--fit", "60"});
        if (force)
            args.push_back("--force");
        return Run(args);
    };
    ASSERT_EQ(run({"card1"}, false).status, 0);
    const std::string first = ReadFile(dir / "t/DCIM/DSCN0869.jpg");
    // --force lets orvo write over existing files, yet the thumbnail of card1 must survive,
    // because it belongs to another picture; the new one goes to "-2".
    Result r = run({"card2"}, true);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "t/DCIM/DSCN0869.jpg"), first);
    EXPECT_EQ(JpegSize(first), std::make_pair(60u, 20u));
    EXPECT_EQ(JpegSize(ReadFile(dir / "t/DCIM/DSCN0869-2.jpg")), std::make_pair(60u, 30u));
    // Each card keeps its name, in whatever order the cards come.
    r = run({"card2", "card1"}, false);
    EXPECT_THAT(r.out, HasSubstr("0 made, 2 up to date")) << r.err;
    // Forced and in the reverse order, both are written again. The sizes below would be swapped if
    // the names were given out afresh in the order of the arguments.
    r = run({"card2", "card1"}, true);
    EXPECT_THAT(r.out, HasSubstr("2 made, 0 up to date")) << r.err;
    EXPECT_EQ(JpegSize(ReadFile(dir / "t/DCIM/DSCN0869.jpg")), std::make_pair(60u, 20u));
    EXPECT_EQ(JpegSize(ReadFile(dir / "t/DCIM/DSCN0869-2.jpg")), std::make_pair(60u, 30u));
}

TEST_F(ToolThumbs, JsonGivesOneLinePerPicture) {
    const std::vector<std::string> json{"--json", "--jobs", "2"};
    // Only fills the folder, so its result is dropped. The run after it finds four thumbnails up
    // to date and tries broken.jpg again.
    Thumbnails(json);
    const Result r = Thumbnails(json);
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = Lines(r.out);
    // One line for each of the five pictures and none for notes.txt. With two workers the lines
    // must still come in the order of the paths, which the indexes below rely on: old/broken.jpg
    // first, wide.jpg last.
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[0],
              "{\"source\": \"" + dir / "photos/old/broken.jpg" + "\", \"output\": \"" +
                  dir / "thumbs/old/broken.jpg" +
                  "\", \"status\": \"failed\", \"reason\": \"a JPEG file that could not be "
                  "decoded (the file is damaged or truncated: Premature end of JPEG file)\"}")
        << lines[0];
    EXPECT_EQ(lines[1], "{\"source\": \"" + dir / "photos/old/tall.bmp" + "\", \"output\": \"" +
                            dir / "thumbs/old/tall.jpg" +
                            "\", \"status\": \"up to date\", \"reason\": null}");
    // With --json the summary moves to standard error, which leaves standard output to the JSON
    // lines.
    EXPECT_THAT(r.err, HasSubstr("thumbs: 0 made, 4 up to date"));
    fs::remove(dir / "thumbs/wide.jpg");
    EXPECT_THAT(Lines(Thumbnails(json).out)[4], HasSubstr("\"status\": \"made\""));
}

TEST_F(ToolThumbs, EveryNameTheReadersTakeAndTheOthersCounted) {
    // The same JPEG bytes go under all five names, so only the names are being tested.
    const std::string jpeg = CameraJpeg(40, 20);
    for (const char* name : {"UPPER.JPG", "multi.MPO", "camera.hif", "seq.heics", "x.JPEG"})
        Put(std::string("photos/") + name, jpeg);
    Put("photos/photo.xmp", "<x:xmpmeta/>");
    const Result r = Thumbnails({"--json"});
    // The five files above are JPEG pictures whatever their names; the .hif and .heics files
    // are read by their contents as the others.
    EXPECT_THAT(r.err, HasSubstr("thumbs: 9 made, 0 up to date"));
    // The two skipped are notes.txt and photo.xmp, and the failed one is broken.jpg. The nine made
    // are the four good pictures of the tree and the five added here.
    EXPECT_THAT(r.err, HasSubstr("; 2 skipped: not pictures; 1 failed"));
    // The extension is replaced while the case of the stem is kept, as in UPPER.jpg.
    for (const char* name : {"UPPER.jpg", "multi.jpg", "camera.jpg", "seq.jpg", "x.jpg"})
        EXPECT_TRUE(fs::exists(dir / "thumbs/" + std::string(name))) << name;
}

TEST_F(ToolThumbs, SeveralSizesFromOneDecodeAreTheSizesOfSingleRuns) {
    // 2000 x 1000 stored, 1000 x 2000 upright. The fits to 150 and 240 read at a quarter
    // (500 x 250) alone and together; with a fill of 150 x 150 (scaled to 150 x 300) every size
    // reads the whole picture, and a fit to 3000 is that picture as read. Its profile is not
    // sRGB's: each size's colours are converted from it, never from the colours of another size.
    const std::string camera = CameraJpeg(2000, 1000, true, 6);
    const std::vector<uint8_t> icc = icc_profile::JpegSection(icc_profile::Gamma18());
    // The profile is a complete segment and goes in after the two bytes of the start marker,
    // before the rest of the file.
    const std::string photo =
        Put("photos/big.jpg",
            camera.substr(0, 2) + std::string(icc.begin(), icc.end()) + camera.substr(2));
    using Sizes = std::vector<std::pair<std::string, std::string>>;
    for (const auto& [sizes, extra] :
         {std::pair{Sizes{{"--fit", "150"}, {"--fit", "240"}}, std::vector<std::string>{}},
          std::pair{
              Sizes{{"--fit", "3000"}, {"--fit", "150"}, {"--fit", "240"}, {"--fill", "150x150"}},
              std::vector<std::string>{"--full-decode"}}}) {
        // PNG keeps the pixels exactly, so the decoded results can be compared byte for byte.
        // --force is needed because the second round writes the sizes 150 and 240 into the same
        // folders again.
        std::vector<std::string> both{"thumbs",   photo, "--out",  dir / "both",
                                      "--format", "png", "--force"};
        for (const auto& [option, size] : sizes)
            both.insert(both.end(), {option, size});
        both.insert(both.end(), extra.begin(), extra.end());
        const Result r = Run(both);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.out, HasSubstr("1 made"));
        for (const auto& [option, size] : sizes) {
            // With several sizes each one gets a folder named after it under --out, such as "150"
            // or "fill-150x150". A run with one size writes straight into --out, so the same name
            // is added to the path here to make the two trees match.
            const std::string folder = (option == "--fill" ? "fill-" : "") + size;
            std::vector<std::string> one{"thumbs", photo, "--out",    dir / ("one/" + folder),
                                         option,   size,  "--format", "png",
                                         "--force"};
            one.insert(one.end(), extra.begin(), extra.end());
            ASSERT_EQ(Run(one).status, 0);
            const auto a = DecodePng(ReadFile(dir / ("both/" + folder + "/big.png")));
            const auto b = DecodePng(ReadFile(dir / ("one/" + folder + "/big.png")));
            // Must stop the test here, since both optionals are dereferenced below.
            ASSERT_TRUE(a && b) << folder;
            EXPECT_EQ(a->width, b->width) << folder;
            EXPECT_EQ(a->height, b->height) << folder;
            // The number printed is 0 in the first round and 1 in the round with --full-decode.
            EXPECT_TRUE(a->rgb == b->rgb) << folder << " " << extra.size();
        }
        // Upright, the longer side exactly the size.
        EXPECT_EQ(PngSize(ReadFile(dir / "both/150/big.png")), std::make_pair(75u, 150u));
        EXPECT_EQ(PngSize(ReadFile(dir / "both/240/big.png")), std::make_pair(120u, 240u));
    }
    // Outside the loop, as only the second round asks for the fill. The upright 1000 x 2000 is
    // scaled to 150 x 300 and its middle 150 rows are kept.
    EXPECT_EQ(PngSize(ReadFile(dir / "both/fill-150x150/big.png")), std::make_pair(150u, 150u));
}

TEST_F(ToolThumbs, BoxesFitsAndCentredCrops) {
    // Thirds of red, green and blue across.
    const std::string thirds =
        Put("photos/thirds.bmp", Bmp(300, 100, [](uint32_t x, uint32_t) {
                return x < 100 ? Pixel{255, 0, 0} : x < 200 ? Pixel{0, 255, 0} : Pixel{0, 0, 255};
            }));
    // 100 x 60 to 11: the image object's fit gives 10 (1 / (100 / 11) * 100 is 10.999...).
    const std::string odd = Put("photos/odd.bmp", Bmp(100, 60, [](uint32_t, uint32_t) {
                                    return Pixel{1, 2, 3};
                                }));
    using Size = std::pair<uint32_t, uint32_t>;
    // A fit takes the smaller of the two scales: 300 x 100 into 60 x 10 has 0.2 and 0.1, which
    // gives 30 x 10. A fill takes the larger and crops: 100 x 60 to 20 x 5 is scaled by 0.2 to 20
    // x 12 and cut to 5 rows. No scale goes above 1, so a fill of 600 x 50 only crops to 300 x 50.
    // A single number is a square box: 11 gives 11 x 6.6, rounded to 11 x 7.
    const struct {
        std::string picture, option, size;
        Size expected;
    } cases[] = {
        {thirds, "--fit", "100x100", Size(100, 33)},
        {thirds, "--fit", "60x10", Size(30, 10)},
        {thirds, "--fit", "600x600", Size(300, 100)}, // never enlarged
        {thirds, "--fill", "30x30", Size(30, 30)},
        {thirds, "--fill", "600x50", Size(300, 50)},
        {odd, "--fit", "11", Size(11, 7)},
        {odd, "--fill", "20x5", Size(20, 5)},
    };
    for (const auto& c : cases) {
        // The cases share the output folder and two pictures, so later ones write over earlier
        // ones, which --force allows.
        const Result r = Run({"thumbs", c.picture, "--out", dir / "box", c.option, c.size,
                              "--format", "png", "--force"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string out = dir / ("box/" + fs::path(c.picture).stem().native() + ".png");
        EXPECT_EQ(PngSize(ReadFile(out)), c.expected) << c.option << " " << c.size;
        if (c.picture == thirds && c.size == "30x30") {
            // Scaled to 90 x 30, the middle 30 columns kept: the green third.
            const auto png = DecodePng(ReadFile(out));
            ASSERT_TRUE(png);
            // Columns near both edges and in the middle. The outer ones stay three pixels inside,
            // because scaling mixes the colours where two thirds meet.
            for (const uint32_t x : {3u, 15u, 26u}) {
                // Row 15 of a picture 30 pixels wide, with three bytes to a pixel.
                const uint8_t* p = &png->rgb[(15 * 30 + x) * 3];
                EXPECT_GT(p[1], 200) << x;
                EXPECT_LT(p[0] + p[2], 60) << x;
            }
        }
    }
}

TEST_F(ToolThumbs, CollidingLongNamesAreShortenedToFit) {
    // 251 letters and ".jpg" make 255 bytes, the longest file name that common Linux file systems
    // take.
    const std::string stem(251, 'n');
    fs::create_directories(dir / "long/a");
    fs::create_directories(dir / "long/b");
    const std::string a = Put("long/a/" + stem + ".jpg", CameraJpeg(40, 20));
    const std::string b = Put("long/b/" + stem + ".jpg", CameraJpeg(40, 20));
    // Both pictures are named by themselves and so go flat into one folder, where their equal
    // names collide.
    const Result r = Run({"thumbs", a, b, "--out", dir / "t", "--fit", "16"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("2 made"));
    EXPECT_TRUE(fs::exists(dir / ("t/" + stem + ".jpg")));
    // "-2" would bring the name to 257 bytes, so the stem loses two letters: 249 + 2 + 4 = 255.
    EXPECT_TRUE(fs::exists(dir / ("t/" + stem.substr(0, 249) + "-2.jpg")));
}

TEST_F(ToolThumbs, LargePhotosReadAtAReducedScaleGiveTheSameSizes) {
    Put("photos/big.jpg", CameraJpeg(2000, 1000));
    fs::remove(dir / "photos/old/broken.jpg");
    // Reading at a reduced scale may save work but must not change the size of a JPEG's thumbnail.
    // The RAW file is the exception: its whole decode is 48 x 32, which is below 64 and is not
    // enlarged.
    for (const bool full : {false, true}) {
        Result r = Thumbnails(full ? std::vector<std::string>{"--force", "--full-decode"}
                                   : std::vector<std::string>{"--force"});
        ASSERT_EQ(r.status, 0) << r.err;
        using Size = std::pair<uint32_t, uint32_t>;
        EXPECT_EQ(JpegSize(ReadFile(dir / "thumbs/big.jpg")), Size(64, 32)) << full;
        EXPECT_EQ(JpegSize(ReadFile(dir / "thumbs/wide.jpg")), Size(64, 21)) << full;
        EXPECT_EQ(JpegSize(ReadFile(dir / "thumbs/tiny.jpg")), Size(20, 10)) << full;
        // The whole decode of a RAW file follows the settings: half size.
        EXPECT_EQ(JpegSize(ReadFile(dir / "thumbs/shot.jpg")), full ? Size(48, 32) : Size(64, 43));
    }
}

TEST_F(ToolThumbs, ThumbnailsReadAtEveryScaleStandUpright) {
    // Stored 2000 x 1000 with orientation 6: upright it stands 1000 x 2000. The fits read it
    // whole, at a half, a quarter and an eighth.
    Put("photos/turned.jpg", CameraJpeg(2000, 1000, true, 6));
    using Size = std::pair<uint32_t, uint32_t>;
    // Each read leaves twice the size asked for: 2000, 1000, 500 and 250 pixels on the longer side
    // for 1000, 500, 250 and 125. In the last case the shorter side is 62.5 and rounds up to 63.
    for (const auto& [fit, size] :
         {std::pair{1000, Size(500, 1000)}, std::pair{500, Size(250, 500)},
          std::pair{250, Size(125, 250)}, std::pair{125, Size(63, 125)}}) {
        // All four fits write the same upright/turned.jpg, hence --force.
        const Result r = Run({"thumbs", dir / "photos/turned.jpg", "--out", dir / "upright",
                              "--fit", std::to_string(fit), "--force"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(JpegSize(ReadFile(dir / "upright/turned.jpg")), size) << fit;
    }
}

TEST_F(ToolThumbs, ProgressBarOnATerminal) {
    // The environment points the settings and the cache into the scratch folder. Progress goes to
    // standard error, so that is the stream that has to be a terminal for the bar to appear.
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
    // The second run finds the first run's thumbnails inside the tree it reads. Still four made
    // means that they were not taken for pictures.
    EXPECT_THAT(Run(args).out, HasSubstr("thumbs: 4 made"));
    EXPECT_FALSE(fs::exists(dir / "photos/thumbs/wide-2.jpg"));
    EXPECT_FALSE(fs::exists(dir / "photos/thumbs/thumbs"));
    // The tree's own folder as the output folder is refused: its thumbnails would be taken
    // for its pictures run after run, and would take the pictures' names.
    for (const std::string& out : {dir / "photos", dir / "photos/old/.."}) {
        // The second spelling, "photos/old/..", leads to the same folder, so a comparison of the
        // texts of the paths would not be enough. Status 2 sets the refused command apart from a
        // run in which pictures failed.
        const Result r = Run({"thumbs", "-r", dir / "photos", "--out", out, "--fit", "16"});
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr("give the thumbnails a folder of their own"));
    }
    // The refusal must come before anything is written into the photos.
    EXPECT_FALSE(fs::exists(dir / "photos/wide-2.jpg"));
}

TEST_F(ToolThumbs, AThumbnailNeverReplacesItsPicture) {
    const std::string photo = dir / "photos/wide.jpg";
    const std::string before = ReadFile(photo);
    // The natural name of the thumbnail is that of the picture itself, in the same folder. Even
    // --force must not write over it, so the thumbnail becomes wide-2.jpg, 32 x 10.67 rounded to
    // 32 x 11.
    const Result r = Run({"thumbs", photo, "--out", dir / "photos", "--fit", "32", "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(photo), before);
    EXPECT_EQ(JpegSize(ReadFile(dir / "photos/wide-2.jpg")), std::make_pair(32u, 11u));
}

} // namespace
} // namespace tool_test
