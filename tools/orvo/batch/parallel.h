// Work on the items of a batch on several threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvo {

// The threads a batch takes by default: one per core.
unsigned Cores();

// Threads for the steps of a batch, each of which calls `each(n)` for every n below its `count`,
// in order of n as threads come free; a step returns when every call has returned. When a call
// throws, no further item is begun and the first exception is thrown on once the calls in hand
// have returned. The threads are started once, as steps need them, and serve every step: starting
// threads for each step of a plan (a tree's folders, the names, the stats) costs more than the
// step (bench_tool_thumbs, the rerun). One step at a time.
class WorkerPool {
public:
    // At most `threads` threads, the caller's included.
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // A step on the pool's threads and the calling one.
    void ForEach(size_t count, const std::function<void(size_t)>& each);

private:
    // Takes part in each step after step number `seen`, until the pool closes.
    void Serve(unsigned seen);
    // Takes items of the step in hand until none is left.
    void Work();

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    // The step in hand: set under the mutex while no thread is busy, read by the busy ones.
    const std::function<void(size_t)>* each_ = nullptr;
    size_t count_ = 0;
    std::atomic<size_t> next_{0};
    std::atomic<size_t> busy_{0};   // threads in the step, the caller included
    std::atomic<unsigned> step_{0}; // counts the steps, so that a thread takes each one once
    std::atomic<bool> closing_{false};
    std::exception_ptr error_;
    const unsigned most_; // threads at the most, the caller's included
    std::vector<std::jthread> threads_;
};

} // namespace orvo
