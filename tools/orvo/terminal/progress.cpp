/*
 * Keeps a one-line progress bar up to date on standard error. Step and Finish take the mutex
 * before calling Draw, which takes no lock itself and relies on its caller's. Step limits how
 * often the line is repainted, while Finish skips that limit so that the last count shows.
 */
#include "terminal/progress.h"

#include <cstdio>
#include <string>

namespace orvo {

namespace {

constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// Rounds before splitting, so 59.6 gives 1:00; minutes run past 59, so 3725 gives 62:05.
std::string Clock(double seconds) {
    const auto s = static_cast<long long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

} // namespace

Progress::Progress(size_t total, bool enabled)
    : total_(total), enabled_(enabled), start_(std::chrono::steady_clock::now()) {}

void Progress::Step() {
    const std::lock_guard lock(mutex_);
    ++done_;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_draw_ >= kRedrawInterval)
        Draw(now);
}

void Progress::Finish() {
    const std::lock_guard lock(mutex_);
    if (!enabled_)
        return;
    Draw(std::chrono::steady_clock::now());
    std::fputc('\n', stderr);
}

void Progress::Draw(std::chrono::steady_clock::time_point now) {
    if (!enabled_ || total_ == 0)
        return;
    last_draw_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double rate = elapsed > 0 ? static_cast<double>(done_) / elapsed : 0;
    // Multiplying before the integer division matters: 7 of 20 gives 210 / 20 = 10 cells, not 0.
    const int filled = static_cast<int>(kBarWidth * done_ / total_);
    const std::string bar = std::string(static_cast<size_t>(filled), '#') +
                            std::string(static_cast<size_t>(kBarWidth - filled), '.');
    const std::string left = rate > 0 ? Clock(static_cast<double>(total_ - done_) / rate) : "-:--";
    // The closing erase sequence clears what a longer previous line left.
    std::fprintf(stderr, "\r[%s] %zu/%zu  %.1f files/s  %s left \x1b[K", bar.c_str(), done_, total_,
                 rate, left.c_str());
    std::fflush(stderr);
}

} // namespace orvo
