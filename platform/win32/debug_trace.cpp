#include "platform/win32/debug_trace.h"

#include <mutex>
#include <utility>
#include <vector>

namespace platform::trace {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::pair<ListenerId, Listener>> listeners;
    ListenerId next_id = 1;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

} // namespace

ListenerId AddListener(Listener listener) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const ListenerId id = r.next_id++;
    r.listeners.emplace_back(id, std::move(listener));
    return id;
}

void RemoveListener(ListenerId id) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.listeners, [id](const auto& entry) { return entry.first == id; });
}

void OutputDebugLine(const std::wstring& line) {
    Registry& r = registry();
    // A copy, so a listener may attach or detach listeners without deadlocking the trace.
    std::vector<std::pair<ListenerId, Listener>> listeners;
    {
        std::lock_guard lock(r.mutex);
        listeners = r.listeners;
    }
    for (const auto& entry : listeners)
        entry.second(line);
}

} // namespace platform::trace
