// Work on the items of a batch on several threads.
#pragma once

#include <cstddef>
#include <functional>

namespace orvo {

// Calls `each(n)` for every n below `count`, in order of n as threads come free, on `workers`
// threads (at least one, at most `count`); returns when every call has returned. `each` must
// not throw.
void InParallel(size_t count, unsigned workers, const std::function<void(size_t)>& each);

} // namespace orvo
