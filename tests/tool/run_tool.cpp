/*
 * Starts the tool as a child process, waits for it and returns its status and what it printed.
 * Both ways of running it build the argument list and environment before the child exists, send
 * standard output to a file, and read that file only after the wait, when it is complete. One goes
 * through a shell with all three streams redirected; the other gives the tool a terminal and reads
 * it until it closes. The captured files lie in a scratch folder that is removed on return.
 */
#include "run_tool.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <pty.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tool_test {

namespace {

// The environment of this process with `env` added, as exec takes it.
struct Environment {
    explicit Environment(const std::vector<std::string>& env) {
        for (char** e = environ; *e != nullptr; ++e)
            strings.emplace_back(*e);
        strings.insert(strings.end(), env.begin(), env.end());
        for (std::string& e : strings)
            pointers.push_back(e.data());
        pointers.push_back(nullptr);
    }
    std::vector<std::string> strings;
    std::vector<char*> pointers;
};

// A signal may interrupt the wait, which is then repeated. A child ended by a signal gives -1. On
// Linux ru_maxrss is in kilobytes.
int WaitFor(pid_t pid, long* max_rss_kb = nullptr) {
    int wstatus = 0;
    rusage usage{};
    while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
    }
    if (max_rss_kb != nullptr)
        *max_rss_kb = usage.ru_maxrss;
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

} // namespace

Result RunToolOnTerminal(const std::vector<std::string>& args,
                         const std::vector<std::string>& env) {
    const TempDir capture;
    const std::string out_file = capture / "out";
    std::vector<std::string> argv{ORVO_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> c_argv;
    for (std::string& a : argv)
        c_argv.push_back(a.data());
    c_argv.push_back(nullptr);
    Environment environment(env);
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0)
        throw std::runtime_error("cannot open a terminal");
    if (pid == 0) {
        // forkpty has put all three standard streams on the terminal. Moving standard output to a
        // file leaves only standard error to be read there.
        const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, 1) < 0)
            _exit(127);
        execve(c_argv[0], c_argv.data(), environment.pointers.data());
        _exit(127);
    }
    Result result;
    char buffer[4096];
    // The terminal is drained before the wait: a tool that fills its buffer would otherwise block
    // while this process waits for it to end.
    for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break; // EIO: the tool has closed the terminal
        result.err.append(buffer, static_cast<size_t>(n));
    }
    ::close(terminal);
    result.status = WaitFor(pid);
    result.out = ReadFile(out_file);
    return result;
}

Result RunTool(const std::vector<std::string>& args, const std::string& cwd,
               const std::vector<std::string>& env, const std::string& out_path) {
    const TempDir capture;
    const std::string out_file = capture / "out", err_file = capture / "err";
    // The tool runs through a shell only for the folder change; its arguments are passed as
    // they are, never parsed by the shell.
    std::vector<std::string> argv{"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"",
                                  cwd.empty() ? "." : cwd, ORVO_TOOL};
    // The shell takes the folder as $0 and the tool with its arguments as "$@". Because of exec
    // the tool replaces the shell, so the process waited for is the tool itself.
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> c_argv;
    for (std::string& a : argv)
        c_argv.push_back(a.data());
    c_argv.push_back(nullptr);
    Environment environment(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1,
                                     out_path.empty() ? out_file.c_str() : out_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid;
    const int rc =
        posix_spawn(&pid, "/bin/sh", &actions, nullptr, c_argv.data(), environment.pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start the tool");
    Result result;
    result.status = WaitFor(pid, &result.max_rss_kb);
    // When `out_path` is given this file was never created, and ReadFile gives an empty string for
    // a file it cannot open.
    result.out = ReadFile(out_file);
    result.err = ReadFile(err_file);
    return result;
}

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the X characters, so it needs a string it may change.
    std::string pattern = (std::filesystem::temp_directory_path() / "orvo-tool-XXXXXX").native();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all does not throw on a file it cannot delete, which would end the
    // program from a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace tool_test
