// The platform debug trace: each call is one line, received by every listener the host attached.
// With no listener attached a line goes nowhere.
//
// Threads: every call may come from any thread. A listener is called on the thread that traces
// the line, so it may run on several threads at once; an exception it throws reaches the code
// that traced the line. Nothing here allocates what a caller frees.
#pragma once

#include "../../orvo_export.h"

#include <functional>
#include <string>

namespace platform::trace {

using Listener = std::function<void(const std::wstring& line)>;
using ListenerId = unsigned long;

// Attaches a listener and returns the id that detaches it again.
ORVO_EXPORT ListenerId AddListener(Listener listener);
// Detaches the listener, and returns only when no call of it is still running on another thread,
// so that what it uses may be destroyed right after. A listener may detach itself (or another)
// from within its own call; two listeners that detach each other from calls on two threads at
// once wait for each other.
ORVO_EXPORT void RemoveListener(ListenerId id);

// Sends one line to every listener, in the order they were attached.
ORVO_EXPORT void OutputDebugLine(const std::wstring& line);

} // namespace platform::trace
