// Writing one output of a batch: into a temporary file beside its place, recorded in the output
// folder's index, then renamed into place, so that an output is never seen half-written and the
// index never misses an output that is in place. The two halves are apart for a batch whose
// outputs are written by other processes than the one that holds the index.
#pragma once

#include "batch/output_index.h"

#include <functional>
#include <string>

namespace orvo {

// Writes a file at the temporary path it is given: true when written, false with its reason.
using WriteFile = std::function<bool(const std::string& temporary, std::string& reason)>;

// Writes `output` (made from `source`, whose file `source_mark` found before it was read, with
// `options`): makes its folder, has `write` write the
// file at the temporary path it is given, records it in `index`, and renames it over `output`.
// "" when done, else the reason; a failed write leaves `output` as it was and removes the
// temporary file.
std::string WriteOutput(OutputIndex& index, const std::string& source, const FileMark& source_mark,
                        const std::string& output, const std::string& options,
                        const WriteFile& write);

// The first half: makes the folder of `output` and has `write` write a new temporary file beside
// it, whose path goes to `temporary`. "" when written, else the reason (and no temporary left).
std::string WriteTemporaryBeside(const std::string& output, const WriteFile& write,
                                 std::string& temporary);

// The second half: records `temporary` (written beside `output`) in `index` as `output` made
// from `source` with `options`, and renames it over `output`. "" when done, else the reason
// (and the temporary removed).
std::string PutInPlace(OutputIndex& index, const std::string& source, const FileMark& source_mark,
                       const std::string& output, const std::string& temporary,
                       const std::string& options);

} // namespace orvo
