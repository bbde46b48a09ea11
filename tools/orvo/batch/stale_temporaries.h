// Temporary files that stopped runs left behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvo {

// Removes from the folder of `output` the temporary files that runs of orvo killed before they
// finished left there: regular files of this user, named as the platform's exclusive
// temporaries are, unchanged for over a minute. A run still writing one keeps changing it.
struct RemovedFiles {
    size_t files = 0;
    uint64_t bytes = 0;
};
RemovedFiles RemoveStaleTemporariesBeside(const std::string& output);

// Removes every temporary file of this user made for one of `outputs`, whatever its age: for the
// holder of an output folder's lock, once no writer of its run is left (the writers may have
// been other processes, stopped before they could put their outputs in place).
void RemoveTemporariesOf(const std::vector<std::string>& outputs);

} // namespace orvo
