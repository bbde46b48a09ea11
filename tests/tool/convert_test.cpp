// orvo convert and orvo rotate on pictures made in code.
#include "tool_test.h"

#include <chrono>
#include <filesystem>

namespace tool_test {
namespace {

using ::testing::HasSubstr;
using Size = std::pair<uint32_t, uint32_t>;

Pixel Gradient(uint32_t x, uint32_t y) {
    return {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x ^ y)};
}

class ToolConvert : public ToolTest {
protected:
    std::string in = Put("in.bmp", Bmp(301, 200, Gradient));
};

TEST_F(ToolConvert, OperationsApplyInTheOrderGiven) {
    // A turn then a fit differs from a fit then a turn only in the order of the sides; a fit
    // kept and undone gives the turned picture back at full size.
    const struct {
        std::vector<std::string> ops;
        Size size;
    } cases[] = {
        {{"--rotate", "right", "--fit", "100"}, {66, 100}},
        {{"--fit", "100", "--rotate", "left"}, {66, 100}},
        {{"--fit", "100"}, {100, 66}},
        {{"--fit", "602"}, {602, 400}}, // a fit also enlarges
        {{"--rotate", "left", "--fit", "50", "--keep-original", "--sharpen", "120", "1.5", "2",
          "--undo-resize"},
         {200, 301}},
        {{"--sharpen", "80", "0.1", "0", "--rotate", "right", "--rotate", "right"}, {301, 200}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string out = dir / ("out" + std::to_string(n++) + ".png");
        std::vector<std::string> args{"convert", in, out};
        args.insert(args.end(), c.ops.begin(), c.ops.end());
        const Result r = Run(args);
        ASSERT_EQ(r.status, 0) << c.ops.front() << ": " << r.err;
        EXPECT_EQ(PngSize(ReadFile(out)), c.size) << c.ops.front();
        EXPECT_EQ(r.out, out + ": " + std::to_string(c.size.first) + " x " +
                             std::to_string(c.size.second) + ", PNG\n");
    }
}

TEST_F(ToolConvert, FormatFollowsTheExtension) {
    const struct {
        const char* name;
        std::string magic;
    } cases[] = {{"o.tif", std::string("II*\0", 4)},
                 {"o.TIFF", std::string("II*\0", 4)},
                 {"o.psd", "8BPS"},
                 {"o.png", "\x89PNG"},
                 {"o.jpg", "\xFF\xD8\xFF"},
                 {"o.jpeg", "\xFF\xD8\xFF"}};
    for (const auto& c : cases) {
        const Result r = Run({"convert", in, dir / c.name});
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        const std::string bytes = ReadFile(dir / c.name);
        // TIFF may be written in either byte order.
        const bool tiff_be = c.magic[0] == 'I' && bytes.compare(0, 4, std::string("MM\0*", 4)) == 0;
        EXPECT_TRUE(bytes.compare(0, c.magic.size(), c.magic) == 0 || tiff_be) << c.name;
    }
    // The JPEG quality is passed on: a lower one gives a smaller file.
    ASSERT_EQ(Run({"convert", in, dir / "q20.jpg", "--quality", "20"}).status, 0);
    ASSERT_EQ(Run({"convert", in, dir / "q95.jpg", "--quality", "95"}).status, 0);
    EXPECT_LT(std::filesystem::file_size(dir / "q20.jpg"),
              std::filesystem::file_size(dir / "q95.jpg"));
    EXPECT_EQ(JpegSize(ReadFile(dir / "q20.jpg")), Size(301, 200));
}

TEST_F(ToolConvert, ExistingOutputIsReplacedOnlyWithForce) {
    const std::string out = Put("taken.png", "my own file");
    Result r = Run({"convert", in, out, "--fit", "10"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("orvo convert: " + out + ": exists (use --force to replace it)"));
    EXPECT_EQ(ReadFile(out), "my own file");

    r = Run({"convert", in, out, "--fit", "10", "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(PngSize(ReadFile(out)), Size(10, 7)); // 301 x 200 to 10 x 6.64
}

// A name that is not UTF-8 is written under its own bytes; a file of the UTF-8 look-alike name
// is not touched.
TEST_F(ToolConvert, NamesThatAreNotUtf8KeepTheirBytes) {
    const std::string look_alike = Put("o\xC3\xBF.png", "my own file");
    const std::string out = dir.path() + "/o\xFF.png";
    const Result r = Run({"convert", in, out, "--fit", "10"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(PngSize(ReadFile(out)), Size(10, 7));
    EXPECT_EQ(ReadFile(look_alike), "my own file");
}

TEST_F(ToolConvert, FailuresNameTheFileAndTheReason) {
    const struct {
        std::string in, out, message;
    } cases[] = {
        {dir / "none.bmp", dir / "a.png", "none.bmp: No such file or directory"},
        {Put("text.bmp", "not a picture at all"), dir / "b.png", "text.bmp: not a picture"},
        {Put("cut.jpg", CameraJpeg(64, 64).substr(0, 300)), dir / "c.png",
         "cut.jpg: a JPEG file that could not be decoded (the file is damaged or truncated: "
         "Premature end of JPEG file)"},
        {Put("broken.nef", "nothing of a camera"), dir / "d.png",
         "broken.nef: the RAW decoder could not decode it (the file ends before its header "
         "does: a cut file, or no camera RAW file)"},
        {in, dir / "no/such/folder/f.png", "f.png: cannot create it in"},
    };
    for (const auto& c : cases) {
        const Result r = Run({"convert", c.in, c.out});
        EXPECT_EQ(r.status, 1) << c.in;
        EXPECT_THAT(r.err, HasSubstr(c.message)) << c.in;
        EXPECT_FALSE(std::filesystem::exists(c.out)) << c.out;
    }
}

TEST_F(ToolConvert, RawFilesLoadThroughTheRawSettings) {
    const std::string raw = Put("shot.nef", RawFile(64, 48));
    const std::string cache = "RAWCacheFolder=" + dir / "rawcache";
    // An export is decoded at full size from the RAW file, and leaves the cache alone.
    Result r = Run({"convert", raw, dir / "full.png", "--set", cache});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(PngSize(ReadFile(dir / "full.png")), Size(64, 48));
    EXPECT_FALSE(std::filesystem::exists(dir / "rawcache"));

    r = Run({"convert", raw, dir / "half.png", "--set", "RAWConvertSmall=true"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(PngSize(ReadFile(dir / "half.png")), Size(32, 24));

    // --from-cache takes the library's road: half size by default, kept in the cache.
    r = Run({"convert", raw, dir / "cached.png", "--from-cache", "--set", cache});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(PngSize(ReadFile(dir / "cached.png")), Size(32, 24));
    EXPECT_FALSE(std::filesystem::is_empty(dir / "rawcache"));
    const auto cache_file = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(dir / "rawcache")) {
            if (entry.path().extension() == ".jpg")
                return ReadFile(entry.path());
        }
        return std::string();
    };
    ASSERT_FALSE(cache_file().empty());

    // A full-size JPEG copy in the cache is never what an export reads: the same pixels as a
    // decoding without the cache, on every run, --fit or not.
    const std::vector<std::string> cached_full{
        "convert", raw,     dir / "cached-full.png", "--from-cache", "--set",
        cache,     "--set", "RAWConvertSmall=false", "--force"};
    r = Run(cached_full);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string cached = cache_file();
    // The tool's cache follows the settings: another brightness decodes again.
    std::vector<std::string> brighter = cached_full;
    brighter.insert(brighter.end(), {"--set", "RAWBrightness=20"});
    r = Run(brighter);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(cache_file(), cached) << "decoded with the new brightness, and kept";
    for (const std::vector<std::string>& ops :
         {std::vector<std::string>{}, std::vector<std::string>{"--fit", "40"}}) {
        std::vector<std::string> plain{"convert", raw, dir / "a.png", "--force", "--set", cache};
        std::vector<std::string> uncached{"convert",     raw,
                                          dir / "b.png", "--force",
                                          "--set",       "EnableRAWCache=false",
                                          "--set",       "RAWConvertSmall=false"};
        plain.insert(plain.end(), ops.begin(), ops.end());
        uncached.insert(uncached.end(), ops.begin(), ops.end());
        ASSERT_EQ(Run(plain).status, 0);
        ASSERT_EQ(Run(uncached).status, 0);
        const auto a = DecodePng(ReadFile(dir / "a.png")), b = DecodePng(ReadFile(dir / "b.png"));
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->rgb, b->rgb);
    }
}

// Every RAW file of a batch is recorded with the settings it was exported with, the first too:
// asking for half size afterwards remakes each one.
TEST_F(ToolConvert, ABatchOfRawFilesIsRecordedAsExported) {
    std::filesystem::create_directories(dir / "raw");
    Put("raw/a.nef", RawFile(64, 48));
    Put("raw/b.nef", RawFile(64, 48));
    const std::vector<std::string> args{"convert", "-r",       dir / "raw", "--out",
                                        dir / "o", "--format", "png"};
    ASSERT_EQ(Run(args).status, 0);
    std::vector<std::string> half = args;
    half.insert(half.end(), {"--set", "RAWConvertSmall=true"});
    const Result r = Run(half);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string name : {"o/a.png", "o/b.png"}) {
        EXPECT_THAT(r.out, HasSubstr(dir / name + ": 32 x 24, PNG"));
        EXPECT_EQ(PngSize(ReadFile(dir / name)), Size(32, 24)) << name;
    }
}

TEST_F(ToolConvert, AFirstFitIsMadeByTheLoadUnlessAskedNotTo) {
    // 1203 wide: a fit to 100 reads the JPEG at an eighth of its size; the result is the one the
    // whole decode gives: the longer side exactly the size, the shorter rounded to the nearest
    // pixel (the image object's own fit gives 100 x 66 and 1999 x 1334).
    const std::string photo = Put("photo.jpg", CameraJpeg(1203, 803));
    const struct {
        std::vector<std::string> ops;
        Size size;
    } cases[] = {
        {{"--fit", "100"}, {100, 67}},
        {{"--fit", "100", "--full-decode"}, {100, 67}},
        {{"--fit", "2000"}, {2000, 1335}},
        {{"--fit", "100", "--keep-original", "--undo-resize"}, {1203, 803}},
        {{"--fit", "100", "--rotate", "right", "--fit", "50"}, {34, 50}},
    };
    // Stored with orientation 6, the photo stands 803 x 1203 upright, read at an eighth too.
    Put("turned.jpg", CameraJpeg(1203, 803, true, 6));
    const Result upright =
        Run({"convert", dir / "turned.jpg", dir / "upright.png", "--fit", "100"});
    ASSERT_EQ(upright.status, 0) << upright.err;
    EXPECT_EQ(PngSize(ReadFile(dir / "upright.png")), Size(67, 100));
    int n = 0;
    for (const auto& c : cases) {
        const std::string out = dir / ("fit" + std::to_string(n++) + ".png");
        std::vector<std::string> args{"convert", photo, out};
        args.insert(args.end(), c.ops.begin(), c.ops.end());
        const Result r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(PngSize(ReadFile(out)), c.size) << out;
    }
}

TEST_F(ToolConvert, ManyPicturesIntoAFolder) {
    std::filesystem::create_directories(dir / "in/2024");
    Put("in/2024/a.jpg", CameraJpeg(300, 200));
    Put("in/b.JPG", CameraJpeg(200, 300));
    Put("in/notes.txt", "no picture");
    const std::vector<std::string> args{"convert", "-r",       dir / "in", in,      "--out",
                                        dir / "o", "--format", "png",      "--fit", "30"};
    Result r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(dir / "o/2024/a.png: 30 x 20, PNG"));
    EXPECT_THAT(r.out, HasSubstr(dir / "o/b.png: 20 x 30, PNG"));
    EXPECT_THAT(r.out, HasSubstr(dir / "o/in.png: 30 x 20, PNG")); // named by itself: flat
    EXPECT_THAT(r.out, HasSubstr("convert: 1 skipped: not pictures"));
    r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, HasSubstr(dir / "o/2024/a.png: up to date"));
    std::vector<std::string> other = args;
    other.back() = "40";
    r = Run(other);
    EXPECT_THAT(r.out, HasSubstr(dir / "o/2024/a.png: 40 x 27, PNG"));

    for (const auto& [bad, message] :
         {std::pair{std::vector<std::string>{"convert", in, "--out", dir / "o"},
                    "--out DIR needs --format F"},
          std::pair{std::vector<std::string>{"convert", in, dir / "x.png", "--format", "png"},
                    "--format goes with --out DIR"},
          std::pair{std::vector<std::string>{"convert", "-r", dir / "in", "--out", dir / "in",
                                             "--format", "png"},
                    "give the outputs a folder of their own"}}) {
        r = Run(bad);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr(message));
    }
}

class ToolRotate : public ToolTest {};

TEST_F(ToolRotate, TurnsJpegFilesInPlaceAndReportsTheOthers) {
    const std::string a = Put("a.jpg", CameraJpeg(48, 32));
    const std::string b = Put("b.jpg", CameraJpeg(64, 16));
    const std::string text = Put("c.jpg", "no picture");
    Result r = Run({"rotate", "--right", a, text, b});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(JpegSize(ReadFile(a)), Size(32, 48));
    EXPECT_EQ(JpegSize(ReadFile(b)), Size(16, 64));
    EXPECT_EQ(ReadFile(text), "no picture");
    EXPECT_EQ(r.out, a + ": turned right\n" + b + ": turned right\n");
    EXPECT_THAT(r.err, HasSubstr("orvo rotate: " + text + ": not turned: not a JPEG file"));

    r = Run({"rotate", "--left", a});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(JpegSize(ReadFile(a)), Size(48, 32));
    // The summary survives the turn.
    EXPECT_THAT(Run({"info", a}).out, HasSubstr("Orvo Test Camera"));

    r = Run({"rotate", "--left", dir / "gone.jpg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("gone.jpg: No such file or directory"));
}

// A photo stored with orientation 6: --auto makes it upright, then reports it upright; a turn
// of an odd size says what it trimmed, and --perfect refuses it; a read-only photo is refused.
TEST_F(ToolRotate, TurnsTheJpegFilesOfATree) {
    std::filesystem::create_directories(dir / "tree/sub");
    const std::string a = Put("tree/a.jpg", CameraJpeg(48, 32));
    const std::string b = Put("tree/sub/B.JPG", CameraJpeg(64, 16));
    Put("tree/sub/c.png", "not taken: no JPEG name");
    Result r = Run({"rotate", "--right", dir / "tree"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("is a folder (use -r to include the photos in it)"));
    r = Run({"rotate", "--right", "-r", dir / "tree"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(JpegSize(ReadFile(a)), Size(32, 48));
    EXPECT_EQ(JpegSize(ReadFile(b)), Size(16, 64));
}

TEST_F(ToolRotate, FollowsTheOrientationTrimsAndRefuses) {
    const std::string a = Put("a.jpg", CameraJpeg(48, 32, true, 6));
    Result r = Run({"rotate", "--auto", a});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, a + ": made upright\n");
    EXPECT_EQ(JpegSize(ReadFile(a)), Size(32, 48));
    r = Run({"rotate", "--auto", a});
    EXPECT_EQ(r.out, a + ": already upright\n");

    const std::string odd = Put("odd.jpg", CameraJpeg(61, 45));
    const std::string before = ReadFile(odd);
    r = Run({"rotate", "--right", "--perfect", odd});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err,
                HasSubstr("not whole coding blocks: the turn would trim 0 columns and 13 rows"));
    EXPECT_EQ(ReadFile(odd), before);
    r = Run({"rotate", "--right", odd});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              odd + ": turned right (trimmed 13 rows at the bottom of the stored picture)\n");

    const std::string locked = Put("locked.jpg", CameraJpeg(48, 32));
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read);
    r = Run({"rotate", "--left", locked});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(locked + ": not turned: " + locked + " is read-only"));
}

// A photo with another name is turned under the name given, and the report says what the other
// name holds; --keep-time leaves the modification time as it was, without it the turn sets it.
TEST_F(ToolRotate, OtherNamesAndTheModificationTime) {
    namespace fs = std::filesystem;
    const std::string a = Put("a.jpg", CameraJpeg(48, 32));
    const std::string before = ReadFile(a);
    const std::string other = dir / "other.jpg";
    fs::create_hard_link(a, other);
    Result r = Run({"rotate", "--right", a});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, a + ": turned right; 1 other name keeps the photo as it was\n");
    EXPECT_EQ(JpegSize(ReadFile(a)), Size(32, 48));
    EXPECT_EQ(ReadFile(other), before);

    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    for (const bool keep : {true, false}) {
        fs::last_write_time(a, old_time);
        r = keep ? Run({"rotate", "--left", "--keep-time", a}) : Run({"rotate", "--left", a});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(fs::last_write_time(a) == old_time, keep);
    }
}

} // namespace
} // namespace tool_test
