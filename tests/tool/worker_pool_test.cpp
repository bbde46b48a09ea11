// The pool of threads a batch's plan runs its steps on.
#include "batch/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace orvo {
namespace {

// Many steps of every size, one after another on the same threads: each item once, and a step
// done when ForEach returns.
TEST(WorkerPool, EveryItemOfEveryStepRunsOnce) {
    WorkerPool pool(8);
    for (size_t count : {0, 1, 2, 7, 100, 5000, 3, 0, 64}) {
        std::vector<std::atomic<int>> runs(count);
        pool.ForEach(count, [&](size_t n) { runs[n].fetch_add(1); });
        for (size_t n = 0; n < count; ++n)
            ASSERT_EQ(runs[n].load(), 1) << "item " << n << " of " << count;
    }
}

// An exception of a step reaches its caller once the step's calls in hand are done, and the
// pool serves the next step whole.
TEST(WorkerPool, AStepThatThrowsReachesItsCallerAndThePoolGoesOn) {
    WorkerPool pool(4);
    std::atomic<size_t> begun{0};
    EXPECT_THROW(pool.ForEach(1000,
                              [&](size_t n) {
                                  begun.fetch_add(1);
                                  if (n == 10)
                                      throw std::runtime_error("no memory");
                                  std::this_thread::sleep_for(std::chrono::microseconds(200));
                              }),
                 std::runtime_error);
    EXPECT_LT(begun.load(), 1000u) << "no further item is begun";
    std::atomic<size_t> after{0};
    pool.ForEach(1000, [&](size_t) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 1000u);
}

} // namespace
} // namespace orvo
