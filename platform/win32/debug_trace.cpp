#include "platform/win32/debug_trace.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform::trace {

namespace {

struct Entry {
    Entry(ListenerId i, Listener l) : id(i), listener(std::move(l)) {}
    ListenerId id;
    Listener listener;
    bool removed = false;
    std::vector<std::thread::id> running; // the threads inside a call of it now
};

struct Registry {
    std::mutex mutex;
    std::condition_variable call_ended;
    std::vector<std::shared_ptr<Entry>> listeners;
    ListenerId next_id = 1;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// One call of a listener, counted from its start to its end (an exception included), so that
// RemoveListener can wait for it.
class RunningCall {
public:
    RunningCall(Registry& r, Entry& e) : r_(r), e_(e) { e_.running.push_back(Self()); }
    ~RunningCall() {
        {
            std::lock_guard lock(r_.mutex);
            e_.running.erase(std::find(e_.running.begin(), e_.running.end(), Self()));
        }
        r_.call_ended.notify_all();
    }
    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;

private:
    static std::thread::id Self() { return std::this_thread::get_id(); }
    Registry& r_;
    Entry& e_;
};

} // namespace

ListenerId AddListener(Listener listener) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const ListenerId id = r.next_id++;
    r.listeners.push_back(std::make_shared<Entry>(id, std::move(listener)));
    return id;
}

void RemoveListener(ListenerId id) {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    const auto it = std::find_if(r.listeners.begin(), r.listeners.end(),
                                 [id](const auto& entry) { return entry->id == id; });
    if (it == r.listeners.end())
        return;
    const std::shared_ptr<Entry> entry = *it;
    r.listeners.erase(it);
    entry->removed = true;
    // A call on this thread is the caller's own (a listener that detaches itself): not waited
    // for, or it would wait for itself.
    const std::thread::id self = std::this_thread::get_id();
    r.call_ended.wait(lock, [&] {
        return std::all_of(entry->running.begin(), entry->running.end(),
                           [self](std::thread::id t) { return t == self; });
    });
}

void OutputDebugLine(const std::wstring& line) {
    Registry& r = registry();
    // A copy, so a listener may attach or detach listeners without deadlocking the trace.
    std::vector<std::shared_ptr<Entry>> listeners;
    {
        std::lock_guard lock(r.mutex);
        listeners = r.listeners;
    }
    for (const std::shared_ptr<Entry>& entry : listeners) {
        std::unique_lock lock(r.mutex);
        if (entry->removed)
            continue; // detached since the copy was taken: its remover may have returned
        const RunningCall call(r, *entry);
        lock.unlock();
        entry->listener(line);
    }
}

} // namespace platform::trace
