// The tool on files as users and other programs leave them: pipes, sparse giants, full outputs,
// unreadable folders, names with control characters, colliding names.
#include "tool_test.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tool_test {
namespace {

using ::testing::HasSubstr;

class HostileFiles : public ToolTest {};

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
    const Result r = Run({"convert", photo, dir / "out.png", "--config", pipe});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("not a regular file"));
}

TEST_F(HostileFiles, MemoryFollowsThePictureNotTheFile) {
    // A small photo at the start of a sparse file of 4 GiB: the tail is a hole, never read.
    const std::string big = Put("big.jpg", CameraJpeg(64, 48));
    ASSERT_EQ(::truncate(big.c_str(), off_t{4} << 30), 0);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"convert", big, dir / "big.png"},
             {"histogram", big},
             {"thumbs", big, "--out", dir / "thumbs", "--fit", "16"},
             {"info", big}}) {
        SCOPED_TRACE(args[0]);
        const Result r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_LT(r.max_rss_kb, 200 * 1024);
    }
    // 8 GiB is more than any picture within the kit's pixel limit can fill: refused unread.
    ASSERT_EQ(::truncate(big.c_str(), off_t{8} << 30), 0);
    const Result r = Run({"convert", big, dir / "huge.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_LT(r.max_rss_kb, 200 * 1024);
}

} // namespace
} // namespace tool_test
