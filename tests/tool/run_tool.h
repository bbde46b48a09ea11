// Runs the orvo tool as a process, the way a person or a script does, and keeps what it printed.
#pragma once

#include <string>
#include <vector>

namespace tool_test {

struct Result {
    int status = -1;     // the exit status; -1 when the process did not exit normally
    std::string out;     // standard output
    std::string err;     // standard error
    long max_rss_kb = 0; // the most memory the process held at once
};

// Runs the tool with `args`, in the folder `cwd` (empty: the current one), with `env` added to
// the environment (each "NAME=value"). Standard input is empty; standard output goes to
// `out_path` when one is given (`out` stays empty then).
Result RunTool(const std::vector<std::string>& args, const std::string& cwd = "",
               const std::vector<std::string>& env = {}, const std::string& out_path = "");

// The same with standard error (and input) on a terminal of its own: `err` holds what the tool
// wrote to that terminal.
Result RunToolOnTerminal(const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {});

// A new empty folder under the temporary folder, removed with everything in it at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

} // namespace tool_test
