#include "batch/parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace orvo {

unsigned Cores() {
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// Waits until `ready()` holds, spinning a moment before sleeping on `woken` under `lock`: a
// plan's steps are short and follow each other closely, and a thread woken from sleep comes
// late to them (bench_tool_thumbs, the rerun).
template <typename Ready>
void Await(std::unique_lock<std::mutex>& lock, std::condition_variable& woken, const Ready& ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    lock.unlock();
    while (!ready() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    lock.lock();
    woken.wait(lock, ready);
}

} // namespace

WorkerPool::WorkerPool(unsigned threads) : most_(std::max(1u, threads)) {}

WorkerPool::~WorkerPool() {
    {
        const std::lock_guard lock(mutex_);
        closing_.store(true);
    }
    wake_.notify_all();
}

void WorkerPool::Serve(unsigned seen) {
    std::unique_lock lock(mutex_);
    for (;;) {
        Await(lock, wake_, [&] { return closing_.load() || step_.load() != seen; });
        if (closing_.load())
            return;
        seen = step_.load();
        busy_.fetch_add(1);
        lock.unlock();
        Work();
        lock.lock();
        if (busy_.fetch_sub(1) == 1)
            done_.notify_all();
    }
}

void WorkerPool::Work() {
    for (size_t n; (n = next_.fetch_add(1)) < count_;) {
        try {
            (*each_)(n);
        } catch (...) {
            next_.store(count_); // no further item is begun
            const std::lock_guard lock(mutex_);
            if (!error_)
                error_ = std::current_exception();
        }
    }
}

void WorkerPool::ForEach(size_t count, const std::function<void(size_t)>& each) {
    // Threads are started as steps need them: a batch of one picture starts none.
    while (threads_.size() + 1 < std::min<size_t>(most_, count)) {
        const unsigned done = step_.load();
        threads_.emplace_back([this, done] { Serve(done); });
    }
    std::unique_lock lock(mutex_);
    // A thread that came too late for the last step may still be looking at it.
    Await(lock, done_, [&] { return busy_.load() == 0; });
    each_ = &each;
    count_ = count;
    next_.store(0);
    error_ = nullptr;
    busy_.store(1);
    step_.fetch_add(1);
    lock.unlock();
    if (count > 1)
        wake_.notify_all();
    Work();
    lock.lock();
    busy_.fetch_sub(1);
    Await(lock, done_, [&] { return busy_.load() == 0; });
    const std::exception_ptr error = error_;
    each_ = nullptr;
    lock.unlock();
    if (error)
        std::rethrow_exception(error);
}

} // namespace orvo
