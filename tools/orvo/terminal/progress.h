// A progress bar on standard error for a batch: count, rate and time left.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>

namespace orvo {

class Progress {
public:
    // Draws only when `enabled` (standard error is a terminal).
    Progress(size_t total, bool enabled);

    // One more file done; safe from any thread.
    void Step();
    // Draws the final state and ends the line.
    void Finish();

private:
    void Draw(std::chrono::steady_clock::time_point now);

    const size_t total_;
    const bool enabled_;
    const std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    size_t done_ = 0;
    std::chrono::steady_clock::time_point last_draw_{};
};

} // namespace orvo
