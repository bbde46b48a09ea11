// Runs a sweep's files in child processes, so that a file that crashes or hangs the reader is
// counted and named instead of ending the test program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace sweep {

using Bytes = std::vector<uint8_t>;

// One file of a sweep: its bytes, and the label that names it in messages and kept copies.
struct Sample {
    std::string label;
    Bytes bytes;
};

struct Tally {
    size_t files = 0;
    size_t crashes = 0;
    size_t hangs = 0;
    size_t leaks = 0;
    size_t platform_errors = 0;
    std::string faults; // one line per fault, with the copy of the file kept for replay
};

// Keeps `bytes` as `name` in a folder that outlives the test, for replay; returns its path.
std::filesystem::path KeepFaultyFile(const Bytes& bytes, const std::string& name);

// Told by the code under test, in the child, which entry point it is about to call on which
// file, so that a crash names that call and keeps the file under its extension.
using StepNotice = std::function<void(const char* entry, const std::filesystem::path& file)>;

// Runs `run` on every sample in turn in a child process, adding what each call counts to
// `tally`. A child that dies (a signal, a sanitizer's report, an exception that escaped) or that
// makes no progress for `hang_seconds` of wall time counts as a crash or a hang of the sample it
// was running; the next child goes on after that sample.
void RunInChildren(const std::vector<Sample>& samples, double hang_seconds,
                   const std::function<void(const Sample&, Tally&, const StepNotice&)>& run,
                   Tally& tally);

} // namespace sweep
