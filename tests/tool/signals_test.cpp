// How a run of the tool ends when a signal comes: a file size limit, a reader that closed its
// pipe, Ctrl-C and kill during a batch.
#include "tool_test.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tool_test {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

class ToolSignals : public ToolTest {
protected:
    // Starts the tool with `args`, standard output and error into files of the scratch folder,
    // after `setup` ran in the new process (as a shell's `ulimit` or pipe would), with the
    // signals as a shell leaves them.
    pid_t Start(
        const std::vector<std::string>& args, const std::function<void()>& setup = [] {}) {
        std::vector<std::string> argv{ORVO_TOOL};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGXFSZ})
                std::signal(signal, SIG_DFL);
            const int out = ::open((dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, 1);
            ::dup2(err, 2);
            setup();
            std::vector<char*> c_argv;
            for (std::string& a : argv)
                c_argv.push_back(a.data());
            c_argv.push_back(nullptr);
            ::execv(c_argv[0], c_argv.data());
            ::_exit(127);
        }
        return pid;
    }
    // The exit status, or 1000 + the signal that ended the process.
    static int Wait(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
    std::vector<std::string> Temporaries(const std::string& folder) const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().extension() == ".tmp")
                found.push_back(entry.path().filename());
        }
        return found;
    }
};

// Beyond the file size limit a write fails with EFBIG, which is reported; the photo is left as
// it was and the temporary file is removed.
TEST_F(ToolSignals, TheFileSizeLimitIsAFailedWrite) {
    fs::create_directories(dir / "p");
    const std::string photo = Put("p/big.jpg", CameraJpeg(1200, 900));
    const std::string before = ReadFile(photo);
    const auto limit = [size = before.size()] {
        const rlimit small{size / 2, size / 2};
        ::setrlimit(RLIMIT_FSIZE, &small);
    };
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"rotate", "--right", photo},
          std::vector<std::string>{"convert", photo, dir / "p/out.png"}}) {
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(Wait(Start(args, limit)), 1);
        EXPECT_THAT(ReadFile(dir / "err.txt"), HasSubstr("File too large"));
        EXPECT_EQ(ReadFile(photo), before);
        EXPECT_EQ(Temporaries(dir / "p"), std::vector<std::string>{});
    }
}

// `orvo info -r BIG | head -1`: the reader is gone, and the run ends at once with status 1 and
// no message.
TEST_F(ToolSignals, AClosedPipeEndsTheRunQuietly) {
    fs::create_directories(dir / "many");
    const std::string jpeg = CameraJpeg(64, 48);
    for (int i = 0; i < 300; ++i)
        Put("many/" + std::to_string(i) + ".jpg", jpeg);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ::close(pipe_ends[0]);
    const pid_t pid =
        Start({"info", "--json", "-r", dir / "many"}, [&] { ::dup2(pipe_ends[1], 1); });
    ::close(pipe_ends[1]);
    EXPECT_EQ(Wait(pid), 1);
    EXPECT_EQ(ReadFile(dir / "err.txt"), "");
}

// The first Ctrl-C or kill during thumbs lets the pictures in hand be finished: no temporary
// file is left, the summary is printed, and the status says which signal stopped the run.
TEST_F(ToolSignals, InterruptedThumbsFinishTheFileInHand) {
    fs::create_directories(dir / "in");
    const std::string jpeg = CameraJpeg(1600, 1200);
    for (int i = 0; i < 80; ++i)
        Put("in/" + std::to_string(i) + ".jpg", jpeg);
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        const std::string out = dir / ("t" + std::to_string(signal));
        const pid_t pid = Start({"thumbs", "-r", dir / "in", "--out", out, "--fit", "64",
                                 "--full-decode", "--jobs", "2"});
        // Once the first thumbnail is there, the handlers are in place.
        const auto start = std::chrono::steady_clock::now();
        while ((!fs::exists(out) || fs::is_empty(out)) &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::kill(pid, signal);
        EXPECT_EQ(Wait(pid), status);
        EXPECT_THAT(ReadFile(dir / "out.txt"), HasSubstr(" made in "));
        EXPECT_THAT(ReadFile(dir / "err.txt"), HasSubstr("stopped by SIG"));
        EXPECT_EQ(Temporaries(out), std::vector<std::string>{});
        EXPECT_LT(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 80);
    }
}

} // namespace
} // namespace tool_test
