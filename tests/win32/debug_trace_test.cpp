/*
 * Sends lines through the trace output and checks which listeners receive them. AddListener
 * returns an id, OutputDebugLine calls the listeners attached at that moment, and RemoveListener
 * ends the calls for that id. The tests cover attaching and detaching in turn, detaching from
 * inside a call, and detaching while another thread is in the call.
 */
#include "platform/win32/debug_trace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace trace = platform::trace;

TEST(DebugTrace, LinesReachAttachedListenersOnly) {
    trace::OutputDebugLine(L"before anyone listens");
    std::vector<std::wstring> first, second;
    const auto a = trace::AddListener([&](const std::wstring& l) { first.push_back(l); });
    const auto b = trace::AddListener([&](const std::wstring& l) { second.push_back(l); });
    trace::OutputDebugLine(L"one");
    trace::RemoveListener(a);
    trace::OutputDebugLine(L"two");
    trace::RemoveListener(b);
    trace::OutputDebugLine(L"three");
    EXPECT_EQ(first, (std::vector<std::wstring>{L"one"}));
    EXPECT_EQ(second, (std::vector<std::wstring>{L"one", L"two"}));
}

TEST(DebugTrace, ListenerMayDetachItself) {
    int calls = 0;
    // The listener captures `id` by reference and reads it when called, by which time AddListener
    // has returned and the real id is stored.
    trace::ListenerId id = 0;
    id = trace::AddListener([&](const std::wstring&) {
        ++calls;
        // Waiting for the running call to end would hang here, as this is that call.
        trace::RemoveListener(id);
    });
    trace::OutputDebugLine(L"x");
    trace::OutputDebugLine(L"y");
    EXPECT_EQ(calls, 1);
}

// What a listener uses may be destroyed as soon as RemoveListener returns: it waits for a call
// running on another thread.
TEST(DebugTrace, RemoveWaitsForACallOnAnotherThread) {
    std::atomic<bool> entered{false}, release{false}, call_done{false}, removed{false};
    const auto id = trace::AddListener([&](const std::wstring&) {
        entered = true;
        while (!release)
            std::this_thread::yield();
        call_done = true;
    });
    std::thread tracer([] { trace::OutputDebugLine(L"slow"); });
    // Removal may start only once the listener is running; earlier, it could detach the listener
    // before any call and `call_done` would stay false.
    while (!entered)
        std::this_thread::yield();
    std::thread remover([&] {
        trace::RemoveListener(id);
        removed = true;
        EXPECT_TRUE(call_done) << "RemoveListener returned while the call ran";
    });
    // Gives the remover time to return too early. If its thread starts late, `removed` is still
    // false, so a slow machine cannot fail the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(removed);
    // The listener spins until this is set, so both joins have to come after it.
    release = true;
    remover.join();
    tracer.join();
    EXPECT_TRUE(removed);
}
