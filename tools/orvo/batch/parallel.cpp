#include "batch/parallel.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace orvo {

void InParallel(size_t count, unsigned workers, const std::function<void(size_t)>& each) {
    std::atomic<size_t> next{0};
    const size_t threads = std::max<size_t>(1, std::min<size_t>(workers, count));
    std::vector<std::jthread> pool;
    for (size_t w = 0; w < threads; ++w)
        pool.emplace_back([&] {
            for (size_t n; (n = next.fetch_add(1)) < count;)
                each(n);
        });
}

} // namespace orvo
