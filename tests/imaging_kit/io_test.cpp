// File and memory sources, file destinations that never lose the old file, the source hooks.
#include "kit_test_util.h"

#include "platform/win32/global_memory.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

namespace kit_test {
namespace {

using KitIoTest = KitTest;

// Directory iteration has no fixed order, so the names are sorted to compare with a literal list.
// A stray temporary file shows up as one extra entry.
std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(KitIoTest, FileDestReplacesTheTargetOnlyWhenClosedComplete) {
    const auto target = dir / "photo.jpg";
    WriteFile(target, {'o', 'l', 'd'});
    ::chmod(target.c_str(), 0640);

    HISDEST dest = _IS3OpenFileDest(target.c_str(), 0);
    ASSERT_NE(dest, nullptr);
    const Picture p = Gradient(512, 512);
    ASSERT_NE(_IS3WriteJPG(dest, p.rgb.data(), p.width, p.height, 80, 24, nullptr, 0), 0);
    // Until it is closed the target keeps its old bytes; the new ones sit in a file beside it.
    EXPECT_EQ(ReadFile(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(FilesIn(dir).size(), 2u);
    EXPECT_NE(_IS3CloseDest(dest), 0);
    EXPECT_EQ(_IS3GetLastError(), 0u);
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"photo.jpg"});
    EXPECT_EQ(DecodeFile(target).width, 512u);
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";
}

TEST_F(KitIoTest, FailedWriteRemovesTheTemporaryFileAndKeepsTheOldOne) {
    const auto target = dir / "photo.jpg";
    WriteFile(target, {'o', 'l', 'd'});
    const Picture p = Gradient(1024, 1024);
    // A writer that refuses its arguments, and a disk that fills up (a file size limit makes
    // writes fail as a full disk does).
    for (const bool disk_full : {false, true}) {
        SCOPED_TRACE(disk_full ? "disk full" : "writer failed");
        HISDEST dest = _IS3OpenFileDest(target.c_str(), 0);
        ASSERT_NE(dest, nullptr);
        if (disk_full) {
            // The limit holds for the whole process, so it is put back as soon as the write has
            // failed. Just the soft limit is lowered: a process may raise that again up to its
            // hard limit without privilege.
            rlimit old_limit;
            ::getrlimit(RLIMIT_FSIZE, &old_limit);
            // Going over the file size limit raises SIGXFSZ, whose default action ends the
            // process. With the signal ignored the write call returns an error instead, which the
            // kit can report.
            auto* old_handler = ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit = old_limit;
            limit.rlim_cur = 64 * 1024;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // EXPECT and not ASSERT: a failing ASSERT returns from the test at once and would
            // leave the lowered limit and the ignored signal to the tests that follow.
            EXPECT_EQ(_IS3WriteJPG(dest, p.rgb.data(), p.width, p.height, 100, 24, nullptr, 0), 0);
            EXPECT_EQ(_IS3GetLastError(), uint32_t{IS3_ERR_WRITE});
            ::setrlimit(RLIMIT_FSIZE, &old_limit);
            ::signal(SIGXFSZ, old_handler);
        } else {
            EXPECT_EQ(_IS3WriteJPG(dest, p.rgb.data(), 0, 4, 80, 24, nullptr, 0), 0);
        }
        EXPECT_EQ(_IS3CloseDest(dest), 0);
        // The close reports IS3_ERR_WRITE in both rounds, also where the writer had refused its
        // arguments.
        EXPECT_EQ(_IS3GetLastError(), uint32_t{IS3_ERR_WRITE});
        EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"photo.jpg"});
        EXPECT_EQ(ReadFile(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
}

// Each writer's refusal of its arguments marks the destination failed: closing it keeps the old
// file instead of putting an empty one in its place.
TEST_F(KitIoTest, WritersThatRefuseTheirArgumentsLeaveTheOldFile) {
    const auto target = dir / "photo.jpg";
    WriteFile(target, {'o', 'l', 'd'});
    const Picture p = Gradient(16, 16);
    // Just a start marker (FF D8) and an end marker (FF D9), with no picture between, as the
    // source for the transform case.
    const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xD9};
    HISSRC source = _IS3OpenMemorySource(jpeg, sizeof jpeg);
    const struct {
        const char* what;
        // std::function lets lambdas with different captures share one table. They capture p and
        // source by reference, so both must outlive the loop below.
        std::function<int(HISDEST)> write;
    } refusals[] = {
        {"JPEG at 32 bits",
         [&](HISDEST d) {
             return _IS3WriteJPG(d, p.rgb.data(), p.width, p.height, 80, 32, nullptr, 0);
         }},
        {"PNG of 16 bits",
         [&](HISDEST d) {
             return _IS3WritePNG(d, p.rgb.data(), p.width, p.height, p.width * 3, 16, 0, nullptr, 2,
                                 0.0, nullptr, 0);
         }},
        {"TIFF compression 99",
         [&](HISDEST d) {
             return _IS3WriteTIFF(d, p.rgb.data(), p.width, p.height, 24, nullptr, 99, nullptr, 0);
         }},
        {"PSD with flags",
         [&](HISDEST d) {
             return _IS3WritePSD(d, p.rgb.data(), p.width, p.height, 24, nullptr, 1);
         }},
        {"transform code 9", [&](HISDEST d) { return _IS3JPGTransform(source, d, 9); }},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        HISDEST dest = _IS3OpenFileDest(target.c_str(), 0);
        ASSERT_NE(dest, nullptr);
        EXPECT_EQ(refusal.write(dest), 0);
        // Read before the close, since _IS3CloseDest sets an error of its own: after a failed
        // writer it leaves IS3_ERR_WRITE, as FailedWriteRemovesTheTemporaryFileAndKeepsTheOldOne
        // expects.
        EXPECT_EQ(_IS3GetLastError(), uint32_t{IS3_ERR_BAD_ARGUMENT});
        EXPECT_EQ(_IS3CloseDest(dest), 0);
        EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"photo.jpg"});
        EXPECT_EQ(ReadFile(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
    _IS3CloseSource(source);
}

// After the last exit the release calls still release: the destination's temporary file goes,
// the old file stays (the sanitizer build sees a leaked handle).
TEST_F(KitIoTest, HandlesAreReleasedAfterTheLastExit) {
    const auto target = dir / "photo.jpg";
    WriteFile(target, {'o', 'l', 'd'});
    const Picture p = Gradient(64, 48);
    HISDEST dest = _IS3OpenFileDest(target.c_str(), 0);
    ASSERT_NE(dest, nullptr);
    ASSERT_NE(_IS3WriteJPG(dest, p.rgb.data(), p.width, p.height, 80, 24, nullptr, 0), 0);
    // This opens the three old bytes, as the new JPEG is still in its temporary file. Opening does
    // not decode, so it succeeds although they are no picture.
    HISSRC source = _IS3OpenFileSource(target.c_str());
    ASSERT_NE(source, nullptr);
    ASSERT_NE(_IS3Exit(), 0);
    EXPECT_NE(_IS3CloseSource(source), 0);
    EXPECT_EQ(_IS3CloseDest(dest), 0) << "not completed once the kit is shut down";
    EXPECT_EQ(_IS3GetLastError(), uint32_t{IS3_ERR_NOT_INITIALIZED});
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"photo.jpg"});
    EXPECT_EQ(ReadFile(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(_IS3CloseDest(nullptr), 0);
    ASSERT_NE(_IS3Initialize(), 0); // for the fixture's own exit
}

// A file kept as the user keeps it: a link stays a link and its target is written (in the
// target's folder); a read-only file or a folder is refused and left as it was.
TEST_F(KitIoTest, DestinationsFollowLinksAndRefuseReadOnlyFiles) {
    std::filesystem::create_directory(dir / "real");
    const auto photo = dir / "real" / "photo.jpg";
    WriteFile(photo, {'o', 'l', 'd'});
    // link2.jpg leads to link.jpg, which leads to real/photo.jpg, so two steps must be followed. A
    // relative link counts from the folder that holds it, not from the working directory.
    std::filesystem::create_symlink("real/photo.jpg", dir / "link.jpg");
    std::filesystem::create_symlink("link.jpg", dir / "link2.jpg");
    const Picture p = Gradient(40, 30);
    HISDEST dest = _IS3OpenFileDest((dir / "link2.jpg").c_str(), 0);
    ASSERT_NE(dest, nullptr);
    ASSERT_NE(_IS3WriteJPG(dest, p.rgb.data(), p.width, p.height, 80, 24, nullptr, 0), 0);
    EXPECT_EQ(FilesIn(dir / "real").size(), 2u) << "the temporary file sits beside the target";
    ASSERT_NE(_IS3CloseDest(dest), 0);
    // Renaming a finished file onto the link's own name would replace the link with a plain file;
    // these checks would catch that.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.jpg"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link2.jpg"));
    EXPECT_EQ(DecodeFile(photo).width, 40u);
    EXPECT_EQ(FilesIn(dir / "real"), std::vector<std::string>{"photo.jpg"});

    // A dangling link: its target is made.
    std::filesystem::create_symlink("real/new.jpg", dir / "dangling.jpg");
    dest = _IS3OpenFileDest((dir / "dangling.jpg").c_str(), 0);
    ASSERT_NE(dest, nullptr);
    ASSERT_NE(_IS3WriteJPG(dest, p.rgb.data(), p.width, p.height, 80, 24, nullptr, 0), 0);
    ASSERT_NE(_IS3CloseDest(dest), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.jpg"));
    EXPECT_EQ(DecodeFile(dir / "real" / "new.jpg").width, 40u);

    const auto locked = dir / "locked.jpg";
    WriteFile(locked, {'o', 'l', 'd'});
    ::chmod(locked.c_str(), 0444);
    EXPECT_EQ(_IS3OpenFileDest(locked.c_str(), 0), nullptr);
    EXPECT_EQ(_IS3GetLastError(), uint32_t{IS3_ERR_READ_ONLY});
    EXPECT_EQ(ReadFile(locked), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(_IS3OpenFileDest((dir / "real").c_str(), 0), nullptr);
    EXPECT_EQ(_IS3GetLastError(), uint32_t{IS3_ERR_NOT_A_FILE});
    // The exact list shows that the two refused opens left no temporary file behind. It is in byte
    // order, where '.' comes before '2' and so link.jpg before link2.jpg.
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"dangling.jpg", "link.jpg", "link2.jpg",
                                                      "locked.jpg", "real"}));
}

// Names up to the folder's limit (255 bytes) are written: the temporary name is cut to fit.
TEST_F(KitIoTest, LongNamesAreWritten) {
    const Picture p = Gradient(8, 8);
    for (const size_t length : {200u, 240u, 251u, 255u}) {
        SCOPED_TRACE(length);
        // The suffix takes 4 of the bytes, so length 255 means 251 letters and .png. At that
        // length a temporary name made by adding to the full name would be refused by the file
        // system.
        const auto target = dir / (std::string(length - 4, 'n') + ".png");
        HISDEST dest = _IS3OpenFileDest(target.c_str(), 0);
        ASSERT_NE(dest, nullptr);
        ASSERT_NE(_IS3WritePNG(dest, p.rgb.data(), p.width, p.height, p.width * 3, 8, 0, nullptr, 2,
                               0.0, nullptr, 0),
                  0);
        ASSERT_NE(_IS3CloseDest(dest), 0);
        EXPECT_EQ(DecodeFile(target).width, 8u);
    }
}

TEST_F(KitIoTest, DestinationsThatCannotBeOpened) {
    EXPECT_EQ(_IS3OpenFileDest((dir / "missing" / "x.jpg").c_str(), 0), nullptr);
    EXPECT_EQ(_IS3GetLastError(), uint32_t{IS3_ERR_OPEN});
    EXPECT_EQ(_IS3OpenFileDest((dir / "x.jpg").c_str(), 1), nullptr);
    EXPECT_EQ(_IS3GetLastError(), uint32_t{IS3_ERR_BAD_ARGUMENT});
    EXPECT_TRUE(FilesIn(dir).empty());
}

TEST_F(KitIoTest, FileSourceReadsSeeksAndRefusesWhatIsNotAFile) {
    // The pattern i * 7 alone would repeat after 256 bytes. Adding i / 256 shifts each block by
    // one, so byte 0 is 0 and byte 256 is 1 (1792 + 1, cut to 8 bits), and a read that lands one
    // block off is noticed.
    std::vector<uint8_t> bytes(300000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    WriteFile(dir / "data.bin", bytes);
    HISSRC source = _IS3OpenFileSource((dir / "data.bin").c_str());
    ASSERT_NE(source, nullptr);

    // The hook table comes in a global block that the caller must free. It is copied into a local
    // struct first, so the function pointers remain usable after GlobalFree.
    HGLOBAL block = _IS3GetExtHook(0);
    ASSERT_NE(block, nullptr);
    IS3SourceHooks hooks;
    std::memcpy(&hooks, block, sizeof(hooks));
    GlobalFree(block);

    EXPECT_EQ(hooks.size(source), 300000);
    // Small reads through the buffer, a seek inside it, a seek outside it, a large read.
    uint8_t small[10];
    ASSERT_EQ(hooks.read(source, small, 10), 10u);
    EXPECT_EQ(std::memcmp(small, bytes.data(), 10), 0);
    // Origins are 0 for the start, 1 for the current position and 2 for the end. After 10 bytes
    // read, 5 more gives 15; the position must be the reader's, not that of a buffer filled ahead.
    ASSERT_NE(hooks.seek(source, 5, 1), 0);
    EXPECT_EQ(hooks.tell(source), 15);
    ASSERT_EQ(hooks.read(source, small, 10), 10u);
    EXPECT_EQ(std::memcmp(small, bytes.data() + 15, 10), 0);
    ASSERT_NE(hooks.seek(source, -100, 2), 0);
    ASSERT_EQ(hooks.read(source, small, 10), 10u);
    EXPECT_EQ(std::memcmp(small, bytes.data() + 299900, 10), 0);
    std::vector<uint8_t> large(200000);
    ASSERT_NE(hooks.seek(source, 1000, 0), 0);
    ASSERT_EQ(hooks.read(source, large.data(), 200000), 200000u);
    EXPECT_EQ(std::memcmp(large.data(), bytes.data() + 1000, 200000), 0);
    // Reads stop at the end; seeks outside the file fail and leave the position.
    ASSERT_NE(hooks.seek(source, 299995, 0), 0);
    // Five bytes are left after offset 299995, so a request for 100 gives 5, and the next one at
    // the end gives 0.
    EXPECT_EQ(hooks.read(source, large.data(), 100), 5u);
    EXPECT_EQ(hooks.read(source, large.data(), 100), 0u);
    // One past the end, one before the start, and an origin that does not exist. The tell
    // afterwards must still give 300000, where the last read stopped.
    EXPECT_EQ(hooks.seek(source, 1, 2), 0);
    EXPECT_EQ(hooks.seek(source, -1, 0), 0);
    EXPECT_EQ(hooks.seek(source, 0, 3), 0);
    EXPECT_EQ(hooks.tell(source), 300000);
    EXPECT_NE(_IS3CloseSource(source), 0);

    EXPECT_EQ(_IS3OpenFileSource((dir / "none").c_str()), nullptr);
    EXPECT_EQ(_IS3GetLastError(), uint32_t{IS3_ERR_OPEN});
}

TEST_F(KitIoTest, FileSourceTakesRegularFilesOnlyAndNeverWaits) {
    // A pipe with no writer would block an ordinary open for ever.
    const auto pipe = dir / "pipe.jpg";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // /dev/null opens at once and yet must be refused, which shows that the kind of file decides
    // and not whether it can be opened.
    for (const std::filesystem::path& path : {dir, pipe, std::filesystem::path("/dev/null")}) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(_IS3OpenFileSource(path.c_str()), nullptr);
        EXPECT_EQ(_IS3GetLastError(), uint32_t{IS3_ERR_NOT_A_FILE});
    }
    EXPECT_STRNE(_IS3GetErrorText(IS3_ERR_NOT_A_FILE), _IS3GetErrorText(IS3_ERR_OPEN));
}

TEST_F(KitIoTest, FilesLargerThanAnyPictureCanFillAreRefused) {
    const Picture p = Gradient(64, 48);
    HISDEST dest = _IS3OpenMemoryDest();
    ASSERT_NE(_IS3WriteJPG(dest, p.rgb.data(), p.width, p.height, 90, 24, nullptr, 0), 0);
    const void* data = nullptr;
    size_t size = 0;
    ASSERT_NE(_IS3GetMemoryDestData(dest, &data, &size), 0);
    const auto* jpeg = static_cast<const uint8_t*>(data);
    WriteFile(dir / "tail.jpg", std::vector<uint8_t>(jpeg, jpeg + size));
    _IS3CloseDest(dest);

    // A picture of at most 1000 pixels fits in 16000 bytes and 64 MiB of other data; a file
    // one byte larger is refused before it is read. The file is sparse: its tail is a hole.
    const uint64_t old_limit = _IS3GetMaxPixels();
    // The limit equals the picture's own 3072 pixels, so the pixel check lets it through and the
    // file's length alone decides. The length allowed is then 3072 * 16 + 67108864 = 67158016
    // bytes.
    _IS3SetMaxPixels(64 * 48);
    const uint64_t largest = 64 * 48 * 16 + (uint64_t{64} << 20);
    for (const uint64_t length : {largest, largest + 1}) {
        SCOPED_TRACE(length);
        // truncate makes the file longer here. The decoder can stop at the JPEG's end marker, so
        // the zeros after it do no harm in the round that is accepted.
        ASSERT_EQ(::truncate((dir / "tail.jpg").c_str(), static_cast<off_t>(length)), 0);
        uint32_t error = 0;
        const Picture read = DecodeFile(dir / "tail.jpg", &error);
        EXPECT_EQ(error, length == largest ? uint32_t{IS3_ERR_OK} : uint32_t{IS3_ERR_TOO_LARGE});
        EXPECT_EQ(read.width, length == largest ? 64u : 0u);
    }
    // KitTest::TearDown does not reset the limit, so it is put back by hand.
    _IS3SetMaxPixels(old_limit);
}

// A call that succeeds leaves nothing of the failure before it: the code, the system's error
// and the reader's message all go.
TEST_F(KitIoTest, ASuccessLeavesNoStaleReason) {
    const char cut[] = "\xFF\xD8\xFF\xE0\x00\x10JFIF";
    HISSRC source = _IS3OpenMemorySource(cut, sizeof cut - 1);
    ASSERT_NE(source, nullptr);
    uint32_t width = 0, height = 0;
    EXPECT_EQ(_IS3ReadImageToRGB(source, &width, &height), nullptr);
    EXPECT_NE(_IS3GetLastError(), 0u);
    EXPECT_STRNE(_IS3GetLastErrorMessage(), "");
    EXPECT_EQ(_IS3CloseSource(source), 1);
    EXPECT_EQ(_IS3GetLastError(), 0u);
    EXPECT_STREQ(_IS3GetLastErrorMessage(), "");

    EXPECT_EQ(_IS3OpenFileSource((dir / "missing.jpg").c_str()), nullptr);
    EXPECT_NE(_IS3GetLastSystemError(), 0);
    HISSRC memory = _IS3OpenMemorySource(cut, 4);
    EXPECT_EQ(_IS3GetLastSystemError(), 0);
    _IS3CloseSource(memory);
}

TEST_F(KitIoTest, MemoryDestinationCollectsTheBytes) {
    HISDEST dest = _IS3OpenMemoryDest();
    ASSERT_NE(dest, nullptr);
    const Picture p = Gradient(33, 17);
    ASSERT_NE(_IS3WriteJPG(dest, p.rgb.data(), p.width, p.height, 90, 24, nullptr, 0), 0);
    const void* data = nullptr;
    size_t size = 0;
    ASSERT_NE(_IS3GetMemoryDestData(dest, &data, &size), 0);
    const std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data),
                                     static_cast<const uint8_t*>(data) + size);
    EXPECT_NE(_IS3CloseDest(dest), 0);
    const Picture back = Decode(bytes);
    EXPECT_EQ(back.width, 33u);
    EXPECT_EQ(back.height, 17u);
}

// A plain TEST without the KitTest fixture, so nothing has called _IS3Initialize for it. It relies
// on earlier tests in the process having paired their initialise with an exit.
TEST(KitLifeCycle, CallsFailWhenTheKitIsNotInitialised) {
    const uint8_t byte = 0;
    EXPECT_EQ(_IS3OpenMemorySource(&byte, 1), nullptr);
    EXPECT_EQ(_IS3GetLastError(), uint32_t{IS3_ERR_NOT_INITIALIZED});
    EXPECT_EQ(_IS3GetExtHook(0), nullptr);
    EXPECT_EQ(_IS3OpenMemoryDest(), nullptr);
}

} // namespace
} // namespace kit_test
