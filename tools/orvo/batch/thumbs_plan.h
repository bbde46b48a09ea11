// The plan of a batch of thumbnails, made before any is: the output folder locked with its index
// open, every picture's thumbnails named, and which of them are up to date, to be made, or
// refused. `orvo thumbs` and every other front end that makes thumbnails into a folder plan by it.
#pragma once

#include "batch/output_batch.h"
#include "photo/thumbnail.h"

#include <string>
#include <vector>

namespace orvo {

// NotBegun: to be made, but not begun (yet, or a stop came first); neither made nor failed.
enum class ThumbStatus { Made, UpToDate, Failed, NotBegun };

// The word every front end reports a status with: "made", "up to date", "failed", "to make".
const char* ThumbStatusName(ThumbStatus status);

// One picture's thumbnails, one per size, and which of them to make.
struct ThumbsJob {
    FileMark source_mark; // its file when planned, before any read of it
    bool raw = false;     // made on the RAW road
    std::vector<bool> make;
    ThumbStatus status = ThumbStatus::UpToDate; // planned: NotBegun, or Failed when refused
    std::string reason;
};

struct ThumbsPlan {
    OutputBatch batch;           // the index, the pictures, their outputs, the paths that failed
    std::vector<ThumbsJob> jobs; // jobs[i]: of batch.list.files[i]
    std::vector<size_t> to_make; // the jobs with a thumbnail to make
    // options_texts[raw][s]: the text a thumbnail of options.sizes[s] is recorded with
    std::vector<std::string> options_texts[2];

    // Picture i as the index records it.
    const std::string& Source(size_t i) const { return batch.sources[i]; }
    // Its thumbnails: [s] of options.sizes[s].
    const std::vector<std::string>& Outputs(size_t i) const { return batch.outputs[i]; }
    // The options text its thumbnail of size s is recorded with.
    const std::string& Options(size_t i, size_t s) const { return options_texts[jobs[i].raw][s]; }
};

// Plans the thumbnails of `paths` (with `recursive`, their trees) into `out_dir`; `force` makes
// every thumbnail again. Removes the temporaries that stopped runs left in the folders of the
// thumbnails to make. Throws UsageError when `out_dir` is a folder read with -r itself; false,
// with the reason, when the output folder cannot be made or its index opened.
bool PlanThumbs(const std::vector<std::string>& paths, bool recursive, const std::string& out_dir,
                const ThumbnailOptions& options, bool force, const ConfigManager& cfg,
                ThumbsPlan& plan, std::string& reason);

} // namespace orvo
