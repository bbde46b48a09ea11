// A batch of pictures into an output folder, planned before anything is made: the folder made
// and locked with its index open, the pictures found, and every output named.
#pragma once

#include "batch/files.h"
#include "batch/output_index.h"
#include "batch/output_names.h"

#include <memory>
#include <string>
#include <vector>

namespace orvo {

struct OutputBatch {
    std::unique_ptr<OutputIndex> index;
    FileList list;                                 // the pictures, and the paths that failed
    std::vector<std::string> sources;              // sources[i]: list.files[i]'s SourceKey
    std::vector<std::vector<std::string>> outputs; // outputs[i][s]: as AssignOutputs gives them
};

// The path of `paths` that is the output folder itself, when `recursive` reads its tree: a
// batch the caller refuses, since its outputs would be taken for its pictures on the next run,
// and would have the pictures' names. "" when none is.
std::string OutputFolderAsRoot(const std::vector<std::string>& paths, bool recursive,
                               const std::string& out_dir);

// Makes `layout.out_dir` when missing, opens its index (holding the folder's lock), collects
// the pictures of `paths` (as CollectFiles, with `raw_names`; the output folder's tree left
// out) and names every output, on the threads of `workers`. False, with the reason, when the
// folder cannot be made or its index opened.
bool PlanOutputBatch(const std::vector<std::string>& paths, bool recursive,
                     const OutputLayout& layout, const ConfigManager& raw_names,
                     WorkerPool& workers, OutputBatch& batch, std::string& reason);

} // namespace orvo
