// Runs a piece of code in a child process that the test traces system call by system call, and
// kills it, or makes one call fail, at a chosen call.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace harness {

enum class Fault {
    None, // run to the end
    Kill, // SIGKILL at the entry of the chosen call: it and everything after it never happen
    Fail, // the chosen call is not made and returns the given error number instead
};

struct TracedRun {
    bool killed = false;     // ended by the harness's SIGKILL
    bool exited = false;     // ended by _exit
    int exit_code = -1;      // when exited
    std::vector<long> calls; // system call numbers, in order, up to the end or the fault
};

// Forks; the child runs `body` and leaves with its result as exit code. `at` counts the child's
// system calls from 1, starting with the first call that `body` makes. Throws std::runtime_error
// when the platform does not let a process be traced.
TracedRun RunTraced(const std::function<int()>& body, Fault fault = Fault::None, size_t at = 0,
                    int error = 0);

// Forks; the child runs `prepare` (limits, signal dispositions) and then `body`, and leaves with
// the result of `body`. Returns the exit code, or -1 when the child did not exit normally.
int RunInChild(const std::function<void()>& prepare, const std::function<int()>& body);

// True when system call `number` renames a file.
bool IsRename(long number);

// True when system call `number` works on files or descriptors (open, read, write, flush,
// attributes, rename, remove, close), so that making it fail is a fault of the file system.
bool IsFileCall(long number);

} // namespace harness
