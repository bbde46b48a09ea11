#include "platform/win32/debug_trace.h"

#include <gtest/gtest.h>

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
    trace::ListenerId id = 0;
    id = trace::AddListener([&](const std::wstring&) {
        ++calls;
        trace::RemoveListener(id);
    });
    trace::OutputDebugLine(L"x");
    trace::OutputDebugLine(L"y");
    EXPECT_EQ(calls, 1);
}
