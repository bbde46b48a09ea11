// The tool on files as users and other programs leave them: pipes, sparse giants, full outputs,
// unreadable folders, names with control characters, colliding names.
#include "tool_test.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tool_test {
namespace {

using ::testing::HasSubstr;

class HostileFiles : public ToolTest {};

// Every command that reads a picture gets the pipe, and each must refuse it before reading. The
// row with /dev/zero covers a device: it opens at once but never reaches an end, so a reader of
// whole files would go on filling memory.
TEST_F(HostileFiles, PipesAndDevicesAreRefusedWithoutWaiting) {
    // Opened the ordinary way, a pipe with no writer blocks the reader for ever.
    const std::string pipe = dir / "pipe.jpg";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string photo = Put("photo.jpg", CameraJpeg(40, 30));
    const std::vector<std::vector<std::string>> commands = {
        {"info", pipe},
        {"tags", pipe},
        {"convert", pipe, dir / "out.png"},
        {"histogram", pipe},
        {"thumbs", pipe, "--out", dir / "thumbs", "--fit", "16"},
        {"rotate", "--right", pipe},
        {"convert", "/dev/zero", dir / "zero.png"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const Result r = Run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, HasSubstr("not a regular file"));
    }
    // Here the picture is good and the pipe stands in for the settings file. The expected status
    // is 2, not the 1 given for a bad picture, so a script can tell the two apart.
    const Result r = Run({"convert", photo, dir / "out.png", "--config", pipe});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("not a regular file"));
}

TEST_F(HostileFiles, MemoryFollowsThePictureNotTheFile) {
    // A small photo at the start of a sparse file of 4 GiB: the tail is a hole, never read.
    const std::string big = Put("big.jpg", CameraJpeg(64, 48));
    // Growing a file with truncate writes no data, so the test needs almost no disk space. The
    // shift is done in off_t because 4 << 30 does not fit an int.
    ASSERT_EQ(::truncate(big.c_str(), off_t{4} << 30), 0);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"convert", big, dir / "big.png"},
             {"histogram", big},
             {"thumbs", big, "--out", dir / "thumbs", "--fit", "16"},
             {"info", big},
             {"tags", big}}) {
        SCOPED_TRACE(args[0]);
        const Result r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // The peak is counted in kilobytes, so the limit is 200 MiB. Loading the 4 GiB file into
        // memory would go far past it, while a 64 x 48 picture needs very little.
        EXPECT_LT(r.max_rss_kb, 200 * 1024);
    }
    // 8 GiB is more than any picture within the kit's pixel limit can fill: refused unread.
    ASSERT_EQ(::truncate(big.c_str(), off_t{8} << 30), 0);
    // The loop above has not written huge.png, so an output that already exists cannot be the
    // cause of status 1.
    const Result r = Run({"convert", big, dir / "huge.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_LT(r.max_rss_kb, 200 * 1024);
}

// The names of the files in a folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(HostileFiles, EveryThumbnailHasANameOfItsOwnAndNoPictureIsReplaced) {
    // Names that meet once a number is added, and a picture beside its would-be thumbnail.
    for (const char* name : {"d1/x.jpg", "d2/x.jpg", "d3/x-2.jpg"}) {
        std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
        Put(name, CameraJpeg(40, 30));
    }
    // The output folder is kept between runs. With three workers and --force, each run must choose
    // the same three names whichever picture is finished first, and must replace the earlier
    // thumbnails instead of numbering around them.
    for (int run = 0; run < 3; ++run) {
        const Result r = Run({"thumbs", "-r", dir / "d1", dir / "d2", dir / "d3", "--out",
                              dir / "out", "--fit", "16", "--jobs", "3", "--force"});
        EXPECT_THAT(r.out, HasSubstr("3 made")) << r.err;
        EXPECT_EQ(Names(dir / "out"), (std::vector<std::string>{"x-2-2.jpg", "x-2.jpg", "x.jpg"}));
    }

    const std::string photo = CameraJpeg(40, 30);
    std::filesystem::create_directories(dir / "same");
    Put("same/a.jpg", photo);
    Put("same/a.bmp", Bmp(32, 20, [](uint32_t x, uint32_t y) {
            return Pixel{static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y * 8), 0};
        }));
    ::symlink("a.jpg", (dir / "same/a-2.jpg").c_str());
    // The thumbnail of a.bmp would be a.jpg, but that is the other picture, and a-2.jpg is a link
    // to it, so the first free name is a-3.jpg. The thumbnail of a.jpg then gets a-4.jpg. Even
    // --force must not lift this protection.
    const Result r =
        RunTool({"thumbs", "a.bmp", "a.jpg", "--out", ".", "--fit", "16", "--force"}, dir / "same");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "same/a.jpg"), photo);
    EXPECT_EQ(Names(dir / "same"),
              (std::vector<std::string>{"a-2.jpg", "a-3.jpg", "a-4.jpg", "a.bmp", "a.jpg"}));
    // The size shows which picture a-3.jpg came from: 32 x 20 fitted to 16 is 16 x 10, while the
    // 40 x 30 photo would give 16 x 12.
    EXPECT_EQ(JpegSize(ReadFile(dir / "same/a-3.jpg")), std::make_pair(16u, 10u));
}

TEST_F(HostileFiles, AFitKeepsAtLeastOnePixelOnTheShortSide) {
    // At a fit of 64 the short side comes to 10 * 64 / 1000 = 0.64, which cut to a whole number
    // would be 0, a size no picture can have. It must stay at 1, in PNG and JPEG output alike.
    const std::string thin = Put("thin.bmp", Bmp(1000, 10, [](uint32_t x, uint32_t) {
                                     return Pixel{static_cast<uint8_t>(x), 0, 0};
                                 }));
    const Result convert = Run({"convert", thin, dir / "thin.png", "--fit", "64"});
    EXPECT_EQ(convert.status, 0) << convert.err;
    EXPECT_EQ(PngSize(ReadFile(dir / "thin.png")), std::make_pair(64u, 1u));
    const Result one = Run({"convert", thin, dir / "one.png", "--fit", "1"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(PngSize(ReadFile(dir / "one.png")), std::make_pair(1u, 1u));
    const Result thumbs = Run({"thumbs", thin, "--out", dir / "t", "--fit", "64"});
    EXPECT_EQ(thumbs.status, 0) << thumbs.err;
    EXPECT_EQ(JpegSize(ReadFile(dir / "t/thin.jpg")), std::make_pair(64u, 1u));
}

// Opening /dev/full succeeds and every write to it fails with ENOSPC. Short results may sit in a
// buffer until the final flush, so the tool has to check that flush too, even for --help, or it
// would report success for lost output.
TEST_F(HostileFiles, AFailedWriteOfTheResultsIsAFailure) {
    const std::string photo = Put("photo.jpg", CameraJpeg(40, 30));
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"info", "--json", "-r", dir.path()},
                                               {"info", photo},
                                               {"tags", photo},
                                               {"histogram", photo},
                                               {"--help"}}) {
        SCOPED_TRACE(args[0]);
        const Result r = RunTool(args, "", {}, "/dev/full");
        EXPECT_EQ(r.status, 1);
        EXPECT_THAT(r.err, HasSubstr("cannot write the output: No space left on device"));
    }
}

// Runs the tool as a user without privileges (root reads every folder whatever its mode), with
// the scratch folder open to that user.
Result RunUnprivileged(const TempDir& dir, const std::vector<std::string>& args) {
    // Without root the tool already lacks the privileges, so it runs as it is. With root, the
    // scratch folder must be opened first: mkdtemp makes it with mode 0700, which the other user
    // could not pass through.
    if (::geteuid() != 0)
        return RunTool(args);
    ::chmod(dir.path().c_str(), 0777);
    // Clearing the groups matters as much as changing the user, since a group kept from root could
    // still open a folder. The shell opens the two output files before setpriv drops the
    // privileges, so they can be created whatever that user may write.
    std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups " ORVO_TOOL;
    for (const std::string& a : args)
        command += " '" + a + "'";
    command += " >" + dir / "out.txt" + " 2>" + dir / "err.txt";
    const int status = std::system(command.c_str());
    // A process that did not exit normally gives -1, as RunTool does. The memory figure stays 0 on
    // this path.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(dir / "out.txt"),
            ReadFile(dir / "err.txt")};
}

TEST_F(HostileFiles, AnUnreadableFolderIsNamed) {
    // The tool may sit where that user cannot reach it (a build tree in a private folder).
    if (RunUnprivileged(dir, {"--help"}).status != 0)
        GTEST_SKIP() << "a user without privileges cannot run " ORVO_TOOL " here";
    std::filesystem::create_directories(dir / "tree/locked");
    Put("tree/ok.jpg", CameraJpeg(40, 30));
    ::chmod((dir / "tree").c_str(), 0777);
    ::chmod((dir / "tree/ok.jpg").c_str(), 0644);
    ::chmod((dir / "tree/locked").c_str(), 0);
    // The locked folder is tried below a readable tree and then as the argument itself. In the
    // first case the readable photo must still be listed, although the status is 1.
    const Result below = RunUnprivileged(dir, {"info", "-r", dir / "tree"});
    const Result top = RunUnprivileged(
        dir, {"thumbs", "-r", dir / "tree/locked", "--out", dir / "t", "--fit", "8"});
    ::chmod((dir / "tree/locked").c_str(), 0700);
    // The mode is put back before the first expectation, because removing the scratch folder has
    // to read this one as well.
    EXPECT_EQ(below.status, 1);
    EXPECT_THAT(below.out, HasSubstr("ok.jpg"));
    EXPECT_THAT(below.err,
                HasSubstr(dir / "tree/locked: cannot read the folder: Permission denied"));
    EXPECT_EQ(top.status, 1);
    EXPECT_THAT(top.err, HasSubstr(dir / "tree/locked: cannot read the folder"));
}

// A photo whose path is longer than the system takes (PATH_MAX) cannot be read, and is named as
// a folder that cannot be read is; the rest of the tree is taken.
TEST_F(HostileFiles, APictureDeeperThanThePathLimitIsNamed) {
    std::filesystem::create_directories(dir / "tree");
    Put("tree/top.jpg", CameraJpeg(40, 30));
    const std::string level(200, 'd');
    std::vector<int> folders{::open((dir / "tree").c_str(), O_RDONLY | O_DIRECTORY)};
    while (folders.size() < PATH_MAX / level.size() + 2) {
        ASSERT_EQ(::mkdirat(folders.back(), level.c_str(), 0755), 0);
        folders.push_back(::openat(folders.back(), level.c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_GE(folders.back(), 0);
    }
    const std::string jpeg = CameraJpeg(40, 30);
    const int photo = ::openat(folders.back(), "deep.jpg", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(photo, jpeg.data(), jpeg.size()), static_cast<ssize_t>(jpeg.size()));
    ::close(photo);

    const Result info = Run({"info", "-r", dir / "tree"});
    const Result thumbs = Run({"thumbs", "-r", dir / "tree", "--out", dir / "t", "--fit", "8"});
    for (const Result* r : {&info, &thumbs}) {
        EXPECT_EQ(r->status, 1);
        EXPECT_THAT(r->err, HasSubstr(level + ": cannot be read: File name too long"));
    }
    EXPECT_THAT(info.out, HasSubstr("top.jpg"));
    EXPECT_THAT(thumbs.out, HasSubstr("1 made"));

    // Removed from the bottom up, each name beside its folder's descriptor: no path is too long.
    ::unlinkat(folders.back(), "deep.jpg", 0);
    for (size_t i = folders.size() - 1; i > 0; --i) {
        ::close(folders[i]);
        ::unlinkat(folders[i - 1], level.c_str(), AT_REMOVEDIR);
    }
    ::close(folders.front());
}

TEST_F(HostileFiles, ControlCharactersInNamesReachNoTerminal) {
    const std::string name = "a\x1b[31mred\nline\tx.jpg";
    Put(name, CameraJpeg(40, 30));
    const std::string shown = dir / "a\\x1b[31mred\\nline\\tx.jpg";
    const Result table = Run({"info", dir / name});
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_THAT(table.out, HasSubstr(shown));
    EXPECT_EQ(Lines(table.out).size(), 2u) << "a heading and one row";
    const Result json = Run({"info", "--json", dir / name});
    EXPECT_THAT(json.out, HasSubstr("a\\u001b[31mred\\nline\\tx.jpg"));
    const Result convert = Run({"convert", dir / name, dir / (name + ".png")});
    EXPECT_THAT(convert.out, HasSubstr(shown + ".png: 40 x 30"));
    const Result missing = Run({"convert", dir / "\x9b\xc2\x9b.jpg", dir / "x.png"});
    EXPECT_THAT(missing.err, HasSubstr("/\\x9b\\u009b.jpg: "));
    // A right-to-left override would show "photo\u202egpj.exe" as "photoexe.jpg"; the other
    // bidirectional controls reorder text as well.
    const Result bidi = Run({"info", dir / "photo\u202egpj.exe", dir / "\u2067x\u200f\u061c.jpg"});
    EXPECT_THAT(bidi.err, HasSubstr("photo\\u202egpj.exe: "));
    EXPECT_THAT(bidi.err, HasSubstr("/\\u2067x\\u200f\\u061c.jpg: "));
    for (const Result* r : {&table, &json, &convert, &missing}) {
        EXPECT_EQ(r->out.find('\x1b'), std::string::npos);
        EXPECT_EQ(r->err.find('\x1b'), std::string::npos);
    }
}

TEST_F(HostileFiles, TemporariesOfKilledRunsAreRemovedOnceStale) {
    const std::string photo = Put("in.jpg", CameraJpeg(40, 30));
    // The two entries are the access and modification times that utimensat takes. At 120 seconds
    // both lie well beyond the one minute after which a temporary counts as stale.
    const timespec two_minutes_ago[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    // Each command that writes into a folder, with the folder it writes into.
    const std::vector<std::pair<std::vector<std::string>, std::string>> commands = {
        {{"convert", photo, dir / "c/out.png"}, "c"},
        {{"histogram", photo, "--plot", dir / "h/chart.png"}, "h"},
        {{"thumbs", photo, "--out", dir / "t", "--fit", "8"}, "t"},
        {{"rotate", "--right", photo}, ""},
    };
    // The empty folder of the rotate row means the scratch folder itself: that command rewrites
    // the photo where it lies, so its temporaries appear there.
    for (const auto& [args, folder] : commands) {
        SCOPED_TRACE(args[0]);
        std::filesystem::create_directories(dir / folder);
        // What a run killed while writing leaves: an exclusive temporary beside its output.
        const std::string stale = Put(folder + "/out.png.orvo-0123456789abcdef.tmp", "partial");
        // This file keeps its current time, as if another run were still writing it; deleting it
        // would spoil that run's output.
        const std::string fresh = Put(folder + "/other.png.orvo-fedcba9876543210.tmp", "writing");
        // This name has the same marker and ending but "old" in place of the 16 hexadecimal
        // digits. It is made as old as the stale one, so only the pattern of the name can save it.
        const std::string users = Put(folder + "/notes.orvo-old.tmp", "the user's own");
        for (const std::string& file : {stale, users})
            ::utimensat(AT_FDCWD, file.c_str(), two_minutes_ago, 0);
        const Result r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(std::filesystem::exists(stale));
        EXPECT_TRUE(std::filesystem::exists(fresh)) << "younger than a minute: perhaps written";
        EXPECT_TRUE(std::filesystem::exists(users));
        std::filesystem::remove(fresh);
    }
}

} // namespace
} // namespace tool_test
