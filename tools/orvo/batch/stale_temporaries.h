// Temporary files that stopped runs left behind.
#pragma once

#include <cstdint>
#include <string>

namespace orvo {

// Removes from the folder of `output` the temporary files that runs of orvo killed before they
// finished left there: regular files of this user, named as the platform's exclusive
// temporaries are, unchanged for over a minute. A run still writing one keeps changing it.
struct RemovedFiles {
    size_t files = 0;
    uint64_t bytes = 0;
};
RemovedFiles RemoveStaleTemporariesBeside(const std::string& output);

} // namespace orvo
