// The imaging kit's initialisation count and last error under many threads: every image object
// initialises the kit and shuts it down again, on whatever thread the host runs it, so a thread
// that holds an initialisation must never find the kit shut by another thread's exit, and the
// error of a failed call is the calling thread's alone.
#include "platform/imaging_kit/isource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 1000;
constexpr uint8_t kJunk[13] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};

} // namespace

TEST(KitThreads, InitialisationCountAndLastErrorHoldUnderManyThreads) {
    std::atomic<int> faults{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int round = 0; round < kRounds; ++round) {
                _IS3Initialize();
                // Initialised by this thread: no other thread's exit may shut the kit now.
                HISSRC source = _IS3OpenMemorySource(kJunk, sizeof kJunk);
                if (source == nullptr)
                    ++faults;
                // A failure whose error depends on the thread: a picture of unknown format, or
                // a call without its source.
                const uint32_t expected =
                    t % 2 == 0 ? IS3_ERR_UNKNOWN_FORMAT : IS3_ERR_BAD_ARGUMENT;
                uint32_t width = 0, height = 0;
                GlobalFree(_IS3ReadImageToRGB(t % 2 == 0 ? source : nullptr, &width, &height));
                std::this_thread::yield();
                if (_IS3GetLastError() != expected)
                    ++faults;
                _IS3CloseSource(source);
                // A call that succeeds clears this thread's error.
                HISSRC again = _IS3OpenMemorySource(kJunk, sizeof kJunk);
                if (again == nullptr || _IS3GetLastError() != IS3_ERR_OK)
                    ++faults;
                _IS3CloseSource(again);
                if (_IS3Exit() == 0)
                    ++faults;
            }
        });
    }
    go.store(true);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(faults.load(), 0);

    // Every initialisation was matched by an exit: the kit is shut, and an exit too many does not
    // take the count below zero.
    EXPECT_EQ(_IS3OpenMemorySource(kJunk, sizeof kJunk), nullptr);
    EXPECT_EQ(_IS3GetLastError(), uint32_t{IS3_ERR_NOT_INITIALIZED});
    EXPECT_EQ(_IS3Exit(), 0);
    ASSERT_NE(_IS3Initialize(), 0);
    HISSRC source = _IS3OpenMemorySource(kJunk, sizeof kJunk);
    EXPECT_NE(source, nullptr);
    _IS3CloseSource(source);
    EXPECT_NE(_IS3Exit(), 0);
}
