// The names of a batch's outputs, given to every picture before any is made, so that no two
// writers ever share a name, no output replaces a picture of the batch, and no run replaces an
// output that the folder's index records for another picture.
#pragma once

#include "batch/output_index.h"
#include "batch/parallel.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvo {

// A picture of a batch: its path as found, the folder given with -r whose tree it was found in
// ("" for a picture named by itself), and its key in the index (SourceKey); views of the
// caller's strings.
struct BatchInput {
    std::string_view path;
    std::string_view root;
    std::string_view source;
};

// Where a batch's outputs go: the folder, the extension each output takes (".jpg"), and a
// subfolder for each size when there are several ({""}: straight into the folder).
struct OutputLayout {
    std::string out_dir;
    std::string extension;
    std::vector<std::string> size_folders{""};
};

// The longest file name most file systems take (NAME_MAX), in bytes.
constexpr size_t kLongestName = 255;

// outputs[i][s]: the output of picture i for size s. A picture found under a root keeps its
// place in the tree below the root (root/2024/a.png gives out_dir/2024/a.jpg, or
// out_dir/SIZE/2024/a.jpg); a picture named by itself goes straight into the folder under its
// own name. The name is NAME+extension, or the first of NAME-2, NAME-3... that is free in every
// size folder: not taken by an earlier picture of the batch, not one of the pictures themselves
// (under any name: a link to a picture is that picture), and not recorded in `index` as the
// output of another picture; a name the index records for this very picture is kept. NAME is
// the picture's name without its extension, shortened (at a character's boundary) where the
// whole name would pass kLongestName bytes.
// The names are looked for on the threads of `workers`.
std::vector<std::vector<std::string>> AssignOutputs(const std::vector<BatchInput>& inputs,
                                                    const OutputLayout& layout,
                                                    const OutputIndex& index, WorkerPool& workers);

// `stem` + `suffix`, the stem cut at a UTF-8 character's boundary so that the whole takes at
// most `limit` bytes.
std::string ShortenedName(const std::string& stem, const std::string& suffix, size_t limit);

} // namespace orvo
