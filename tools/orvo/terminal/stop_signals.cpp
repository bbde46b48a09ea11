#include "terminal/stop_signals.h"

#include <atomic>
#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace orvo {

namespace {

// Lock-free, so that the handlers may read and write them.
std::atomic<bool> g_stoppable{false};
std::atomic<int> g_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// True when standard output is a pipe (or socket) that no one reads any more.
bool OutputClosed() {
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    return ::poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

void OnStop(int signal) {
    if (signal == SIGPIPE) {
        if (!OutputClosed())
            return;
        if (!g_stoppable.load())
            ::_exit(1);
    } else if (!g_stoppable.load() || g_stop_signal.load() != 0) {
        // As the signal always did: the default disposition, delivered when the handler returns.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    int none = 0;
    g_stop_signal.compare_exchange_strong(none, signal);
}

} // namespace

void InstallStopSignals() {
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    // Interrupted reads and writes go on, so that a file in hand is finished.
    action.sa_flags = SA_RESTART;
    // A signal that the starting process ignores (nohup, a script's background job) stays
    // ignored.
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM}) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
}

void StopBetweenFiles() {
    g_stoppable.store(true);
}

bool StopRequested() {
    return g_stop_signal.load() != 0;
}

int StopStatus() {
    const int signal = g_stop_signal.load();
    return signal == 0 ? 0 : signal == SIGPIPE ? 1 : 128 + signal;
}

const char* StopSignalName() {
    switch (g_stop_signal.load()) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGPIPE:
        return "SIGPIPE";
    default:
        return "";
    }
}

} // namespace orvo
