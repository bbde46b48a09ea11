#include "batch/parallel.h"

#include <algorithm>
#include <atomic>

namespace orvo {

unsigned Cores() {
    return std::max(1u, std::thread::hardware_concurrency());
}

void InParallel(size_t count, unsigned workers, const std::function<void(size_t)>& each) {
    const size_t threads = std::max<size_t>(1, std::min<size_t>(workers, count));
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::exception_ptr first_error;
    const auto work = [&] {
        try {
            for (size_t n; (n = next.fetch_add(1)) < count;)
                each(n);
        } catch (...) {
            // The other threads take no new item; the first error is the caller's.
            next.store(count);
            const std::lock_guard lock(mutex);
            if (!first_error)
                first_error = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> pool;
        for (size_t w = 1; w < threads; ++w)
            pool.emplace_back(work);
        work();
    }
    if (first_error)
        std::rethrow_exception(first_error);
}

WorkerPool::WorkerPool(unsigned threads) {
    for (unsigned t = 1; t < threads; ++t)
        threads_.emplace_back([this] { Serve(); });
}

WorkerPool::~WorkerPool() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
}

void WorkerPool::Serve() {
    unsigned seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return closing_ || step_ != seen; });
        if (closing_)
            return;
        seen = step_;
        ++busy_;
        lock.unlock();
        Work();
        lock.lock();
        if (--busy_ == 0)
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
    {
        // A thread that woke too late for the last step may still be looking at it.
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return busy_ == 0; });
        each_ = &each;
        count_ = count;
        next_.store(0);
        error_ = nullptr;
        ++step_;
        ++busy_;
    }
    if (!threads_.empty() && count > 1)
        wake_.notify_all();
    Work();
    std::exception_ptr error;
    {
        std::unique_lock lock(mutex_);
        --busy_;
        done_.wait(lock, [&] { return busy_ == 0; });
        error = error_;
        each_ = nullptr;
    }
    if (error)
        std::rethrow_exception(error);
}

} // namespace orvo
