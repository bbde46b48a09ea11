#include "platform/raw_decoder/decoder_state.h"

#include "platform/raw_decoder/saraw.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace saraw {

namespace {

// One lock for the count and the hooks: an exit that takes the count to zero and forgets the
// hooks cannot interleave with another thread's initialisation and hand-over of new hooks.
std::mutex state_lock;
int init_count = 0;
IS3SourceHooks hooks_copy{};
bool have_hooks = false;

std::atomic<int> thread_setting{0};
thread_local int own_thread_cap = 0;

thread_local uint32_t last_error = SARAW_ERR_OK;
thread_local const char* last_message = "";

int EnvironmentThreads() {
    static const int value = [] {
        const char* text = std::getenv("ORVO_RAW_THREADS");
        if (text == nullptr)
            return 0;
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        return end != text && *end == '\0' && n > 0 && n <= 1024 ? static_cast<int>(n) : 0;
    }();
    return value;
}

} // namespace

bool CurrentHooks(IS3SourceHooks& hooks) {
    const std::lock_guard lock(state_lock);
    if (init_count == 0 || !have_hooks)
        return false;
    hooks = hooks_copy;
    return true;
}

int ThreadCap() {
    if (own_thread_cap > 0)
        return own_thread_cap;
    const int set = thread_setting.load(std::memory_order_relaxed);
    return set > 0 ? set : EnvironmentThreads();
}

void SetLastError(uint32_t code, const char* message) {
    last_error = code;
    last_message = message != nullptr ? message : "";
}

} // namespace saraw

extern "C" int _SARAW_Initialize(void) {
    saraw::EnvironmentThreads(); // read once, before any thread may change the environment
    const std::lock_guard lock(saraw::state_lock);
    ++saraw::init_count;
    return 1;
}

extern "C" int _SARAW_SetImgSourceHooks(const void* hooks) {
    if (hooks == nullptr)
        return 0;
    IS3SourceHooks copy;
    std::memcpy(&copy, hooks, sizeof copy);
    if (!copy.read || !copy.seek || !copy.tell || !copy.size)
        return 0;
    const std::lock_guard lock(saraw::state_lock);
    if (saraw::init_count == 0)
        return 0;
    saraw::hooks_copy = copy;
    saraw::have_hooks = true;
    return 1;
}

extern "C" int _SARAW_SetThreads(int threads) {
    return saraw::thread_setting.exchange(threads > 0 ? threads : 0, std::memory_order_relaxed);
}

extern "C" int _SARAW_SetThreadCap(int threads) {
    return std::exchange(saraw::own_thread_cap, threads > 0 ? threads : 0);
}

extern "C" uint32_t _SARAW_GetLastError(void) {
    return saraw::last_error;
}

extern "C" const char* _SARAW_GetLastErrorMessage(void) {
    return saraw::last_message;
}

extern "C" int _SARAW_Exit(void) {
    const std::lock_guard lock(saraw::state_lock);
    // An exit without a matching initialisation leaves the count at zero.
    if (saraw::init_count == 0)
        return 0;
    if (--saraw::init_count == 0) {
        saraw::have_hooks = false;
        saraw::hooks_copy = {};
    }
    return 1;
}
