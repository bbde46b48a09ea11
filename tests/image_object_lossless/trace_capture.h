// Collects the debug trace lines written while it lives.
#pragma once

#include "platform/win32/debug_trace.h"

#include <string>
#include <vector>

// The listener holds this object's address, so copying is deleted.
class TraceCapture {
public:
    TraceCapture()
        : id_(platform::trace::AddListener(
              [this](const std::wstring& line) { lines_.push_back(line); })) {}
    ~TraceCapture() { platform::trace::RemoveListener(id_); }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    const std::vector<std::wstring>& lines() const { return lines_; }

private:
    // Must stay declared before id_: registering happens while id_ is initialised, and the
    // listener appends to this vector, which has to exist by then.
    std::vector<std::wstring> lines_;
    platform::trace::ListenerId id_;
};
