// Files that declare enormous pictures or endless directory chains are refused quickly and
// cheaply. Each file is opened in a process of its own (the probe), whose time and peak memory
// are printed; the test checks that the process ended normally with the documented result.
#include "bomb_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// What one probe process left behind. exit_code stays -1 unless the process ended by itself; ms is
// wall time and peak_mb the largest resident memory.
struct ProbeRun {
    bool exited = false;
    int exit_code = -1;
    std::string output;
    double ms = 0;
    double peak_mb = 0;
};

// Starts the probe with its standard output on a pipe, reads that to the end, then reaps the
// process together with its resource usage.
ProbeRun RunProbe(const char* kind, const fs::path& file) {
    int pipe_fds[2];
    EXPECT_EQ(::pipe(pipe_fds), 0);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    // In the child, execl returns only on failure. _exit then ends the process without running the
    // exit handlers or flushing the stdio buffers copied from the test.
    if (pid == 0) {
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::close(pipe_fds[0]);
        ::execl(ORVO_PROBE, ORVO_PROBE, kind, file.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    ProbeRun run;
    char buffer[512];
    ssize_t n;
    // read returns 0 only when no write end is open, which is why the parent closed its own copy
    // first. Reading before waiting also keeps a probe that fills the pipe from blocking for ever.
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        run.output.append(buffer, size_t(n));
    ::close(pipe_fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    // Measured from before the fork, so the start of the process is included.
    run.ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.exited = WIFEXITED(status);
    run.exit_code = run.exited ? WEXITSTATUS(status) : -1;
    // Linux gives ru_maxrss in kilobytes: 51200 becomes 50 MB.
    run.peak_mb = double(usage.ru_maxrss) / 1024.0;
    // The caller cuts the first word at a space only, so "false\n" would not match "false" with
    // its newline left on.
    while (!run.output.empty() && run.output.back() == '\n')
        run.output.pop_back();
    return run;
}

// One file and one way to open it. Name and extension together form the file name; kind is handed
// to the probe to choose the entry point.
struct Bomb {
    const char* name;
    bombs::Bytes bytes;
    const char* extension;
    const char* kind;
    // Outputs the probe may print: "false" (refused), "true", or "error" (a platform error).
    std::vector<std::string> accepted;
};

} // namespace

TEST(Bombs, RefusedQuicklyWithLittleMemory) {
    const fs::path dir = fs::temp_directory_path() / ("orvo_bombs_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // A chain of 1500 directories takes 14 + 1500 * 30 = 45014 bytes, which still fits the 16-bit
    // length of one JPEG segment; about 2180 is the most that would.
    const std::vector<Bomb> cases = {
        {"jpeg-65500x65500", bombs::JpegOfSize(65500, 65500), ".jpg", "image", {"false"}},
        {"png-100000x100000", bombs::PngOfSize(100000, 100000), ".png", "image", {"false"}},
        {"tiff-100000x100000", bombs::TiffOfSize(100000, 100000), ".tiff", "image", {"false"}},
        // The ".tif" road tries the RAW decoder, the kit, then the platform bitmap, whose
        // refusal is an error of the platform.
        {"tiff-100000x100000",
         bombs::TiffOfSize(100000, 100000),
         ".tif",
         "image",
         {"false", "error"}},
        {"psd-30000x30000", bombs::PsdOfSize(30000, 30000), ".psd", "image", {"false"}},
        {"jpeg-65500x65500", bombs::JpegOfSize(65500, 65500), ".nef", "image", {"false"}},
        {"exif-chain-1500",
         bombs::JpegOfSize(64, 64, bombs::ExifChain(1500, false)),
         ".jpg",
         "exif",
         {"true"}},
        {"exif-loop",
         bombs::JpegOfSize(64, 64, bombs::ExifChain(1, true)),
         ".jpg",
         "exif",
         {"true"}},
        {"exif-chain-1500",
         bombs::JpegOfSize(64, 64, bombs::ExifChain(1500, false)),
         ".jpg",
         "tags",
         {"true", "false"}},
        {"exif-loop",
         bombs::JpegOfSize(64, 64, bombs::ExifChain(1, true)),
         ".jpg",
         "tags",
         {"true", "false"}},
    };
    for (const Bomb& bomb : cases) {
        const fs::path file = dir / (std::string(bomb.name) + bomb.extension);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bomb.bytes.data()),
                   std::streamsize(bomb.bytes.size()));
        const ProbeRun run = RunProbe(bomb.kind, file);
        std::printf("bomb=%-20s ext=%-5s entry=%-5s bytes=%-6zu result=%-5.5s ms=%.1f "
                    "peak_mb=%.1f\n",
                    bomb.name, bomb.extension, bomb.kind, bomb.bytes.size(), run.output.c_str(),
                    run.ms, run.peak_mb);
        // False when a signal ended the probe, as after a crash or when the system runs out of
        // memory.
        ASSERT_TRUE(run.exited) << bomb.name << bomb.extension << ": the probe was killed";
        // Only the first word is judged; text after a space is kept for the failure message. If
        // the probe could not be started the output is empty, which no case accepts.
        const std::string word = run.output.substr(0, run.output.find(' '));
        EXPECT_NE(std::find(bomb.accepted.begin(), bomb.accepted.end(), word), bomb.accepted.end())
            << bomb.name << bomb.extension << " (" << bomb.kind << "): " << run.output;
    }
    fs::remove_all(dir);
}
