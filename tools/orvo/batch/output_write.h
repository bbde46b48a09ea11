// Writing one output of a batch: into a temporary file beside its place, recorded in the output
// folder's index, then renamed into place, so that an output is never seen half-written and the
// index never misses an output that is in place.
#pragma once

#include "batch/output_index.h"

#include <functional>
#include <string>

namespace orvo {

// Writes `output` (made from `source` with `options`): makes its folder, has `write` write the
// file at the temporary path it is given (true when written; false with its reason), records it
// in `index`, and renames it over `output`. "" when done, else the reason; a failed write leaves
// `output` as it was and removes the temporary file.
std::string
WriteOutput(OutputIndex& index, const std::string& source, const std::string& output,
            const std::string& options,
            const std::function<bool(const std::string& temporary, std::string& reason)>& write);

} // namespace orvo
