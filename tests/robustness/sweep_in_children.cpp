/*
 * Runs the samples in a forked child that reports over a pipe, while the parent adds up the
 * reports and starts another child when one dies or goes silent. RunChild writes the lines, Follow
 * reads them and hands them to Take, which updates the Tally and a Progress. RunInChildren then
 * judges the child's end from its exit status and that Progress. Progress::next moves only on an E
 * line, so after a death it still points at the sample at fault, and the next child starts one
 * past it.
 */
#include "sweep_in_children.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace sweep {

// Opening the stream truncates, so a second fault with the same name replaces the first copy.
fs::path KeepFaultyFile(const Bytes& bytes, const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / "orvo_sweep_faults";
    fs::create_directories(dir);
    const fs::path kept = dir / name;
    std::ofstream(kept, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return kept;
}

namespace {

using Run = std::function<void(const Sample&, Tally&, const StepNotice&)>;

// The child tells the parent, one line each: "S entry<TAB>file" before a call, "F fault" for a
// fault it counted, "E files hangs leaks platform-errors" when a sample is done, and
// "X message" for an exception that escaped. Lines are short: each is one write to the pipe,
// which a crash cannot cut.
void WriteLine(int fd, std::string line) {
    line += '\n';
    // A write may take only part of the line, so the loop goes on from the first byte not yet
    // sent.
    for (size_t done = 0; done < line.size();) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ::_exit(3); // the parent is gone
        done += size_t(n);
    }
}

// Never returns: status 0 means the samples from `first` on were all finished, 2 that an exception
// ended the loop.
[[noreturn]] void RunChild(int fd, const std::vector<Sample>& samples, size_t first,
                           const Run& run) {
    int status = 0;
    try {
        const StepNotice notice = [fd](const char* entry, const fs::path& file) {
            WriteLine(fd, std::string("S ") + entry + "\t" + file.string());
        };
        for (size_t i = first; i < samples.size(); ++i) {
            // The parent adds the numbers of each E line to its totals, so the tally starts afresh
            // here; two samples of 3 files sent as running sums 3 and 6 would count as 9.
            Tally t;
            run(samples[i], t, notice);
            std::istringstream faults(t.faults);
            for (std::string line; std::getline(faults, line);)
                WriteLine(fd, "F " + line);
            WriteLine(fd, "E " + std::to_string(t.files) + " " + std::to_string(t.hangs) + " " +
                              std::to_string(t.leaks) + " " + std::to_string(t.platform_errors));
        }
    } catch (const std::exception& e) {
        std::string what = e.what();
        // A line break inside the message would make the parent read its second half as a line of
        // its own.
        for (char& c : what)
            c = c == '\n' ? ' ' : c;
        WriteLine(fd, "X " + what);
        status = 2;
    } catch (...) {
        WriteLine(fd, "X (not a std::exception)");
        status = 2;
    }
    // The child leaves without running the test program's exit code, which belongs to the parent.
    std::fflush(nullptr);
    ::_exit(status);
}

// What the parent knows of a child: the sample it runs and its last call.
struct Progress {
    // Index of the sample being run; equals samples.size() once all are done.
    size_t next;
    std::string entry, file, thrown;
};

// The text starts at index 2, past the letter and the space: "F bad size" adds "bad size".
void Take(const std::string& line, Progress& p, Tally& tally) {
    const std::string rest = line.size() > 2 ? line.substr(2) : "";
    switch (line.empty() ? ' ' : line[0]) {
    case 'S': {
        const size_t tab = rest.find('\t');
        p.entry = rest.substr(0, tab);
        p.file = tab == std::string::npos ? "" : rest.substr(tab + 1);
        break;
    }
    case 'F':
        tally.faults += rest + "\n";
        break;
    case 'E': {
        size_t files = 0, hangs = 0, leaks = 0, platform_errors = 0;
        // Same order as RunChild writes them. Crashes are not in the line, since only the parent
        // can see them.
        std::istringstream(rest) >> files >> hangs >> leaks >> platform_errors;
        tally.files += files, tally.hangs += hangs, tally.leaks += leaks;
        tally.platform_errors += platform_errors;
        ++p.next;
        // Without this, a death before the next S line would be blamed on a call that had already
        // returned.
        p.entry.clear(), p.file.clear();
        break;
    }
    case 'X':
        p.thrown = rest;
        break;
    default:
        tally.faults += "the child wrote a line of no known kind: " + line + "\n";
    }
}

// Reads the child's lines until it closes its end (true) or says nothing for `stall_seconds`
// (false).
bool Follow(int fd, double stall_seconds, Progress& p, Tally& tally) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        pollfd pfd{fd, POLLIN, 0};
        // The limit is on silence, not on the whole run, because the wait starts again after each
        // read.
        const int ready = ::poll(&pfd, 1, int(stall_seconds * 1000));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return false;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Read gives 0 only when no process holds the write end, which is why the parent closes
        // its own copy before following.
        if (n <= 0)
            return true;
        pending.append(buffer, size_t(n));
        size_t start = 0;
        // One read can hold several lines or a part of one: "F a\nE 1" gives one Take and leaves
        // "E 1" pending.
        for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
            Take(pending.substr(start, end - start), p, tally);
        pending.erase(0, start);
    }
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

std::string HowItEnded(int status, const Progress& p) {
    // The signal is tested first because WEXITSTATUS has a meaning only for a normal exit.
    if (WIFSIGNALED(status))
        return "crashed (signal " + std::to_string(WTERMSIG(status)) + ", " +
               strsignal(WTERMSIG(status)) + ")";
    if (!p.thrown.empty())
        return "threw an exception: " + p.thrown;
    return "ended its process with status " + std::to_string(WEXITSTATUS(status)) +
           " (a sanitizer's report, if any, is above)";
}

} // namespace

void RunInChildren(const std::vector<Sample>& samples, double stall_seconds, const Run& run,
                   Tally& tally) {
    for (size_t next = 0; next < samples.size();) {
        int fds[2];
        if (::pipe(fds) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
        // Output buffered in the parent would otherwise be printed by the child again.
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid < 0)
            throw std::system_error(errno, std::generic_category(), "fork");
        if (pid == 0) {
            ::close(fds[0]);
            RunChild(fds[1], samples, next, run);
        }
        ::close(fds[1]);
        Progress p{next, "", "", ""};
        const bool ended = Follow(fds[0], stall_seconds, p, tally);
        ::close(fds[0]);
        // A silent child is still running, and waitpid would block for as long as it does.
        if (!ended)
            ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        next = p.next;
        // Status 0 is not enough: code under test that calls exit(0) midway leaves samples undone,
        // and that counts as a crash.
        if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 && next == samples.size())
            return;
        std::string fault = ended ? HowItEnded(status, p)
                                  : "made no progress for " + Seconds(stall_seconds) +
                                        " s of wall time and was killed";
        ++(ended ? tally.crashes : tally.hangs);
        // The samples are all done, so there is none to keep, and samples[next] would lie past the
        // end.
        if (next == samples.size()) {
            tally.faults += "after its last file, the child " + fault + "\n";
            return;
        }
        const Sample& sample = samples[next];
        const std::string name =
            sample.label + (p.file.empty() ? ".bin" : fs::path(p.file).extension().string());
        tally.faults += (p.entry.empty() ? "the sweep" : p.entry) + " on " +
                        KeepFaultyFile(sample.bytes, name).string() + ": " + fault + "\n";
        // Skipping the faulty sample makes each new child start further on, so the loop ends even
        // if they all crash.
        ++next;
    }
}

} // namespace sweep
