// The platform debug trace: each call is one line, received by every listener the host attached.
// With no listener attached a line goes nowhere.
#pragma once

#include <functional>
#include <string>

namespace platform::trace {

using Listener = std::function<void(const std::wstring& line)>;
using ListenerId = unsigned long;

// Attaches a listener and returns the id that detaches it again.
ListenerId AddListener(Listener listener);
void RemoveListener(ListenerId id);

// Sends one line to every listener, in the order they were attached.
void OutputDebugLine(const std::wstring& line);

} // namespace platform::trace
