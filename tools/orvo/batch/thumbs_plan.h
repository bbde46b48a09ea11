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
    std::string source;               // as the index records it
    FileMark source_mark;             // its file when planned, before any read of it
    std::vector<std::string> outputs; // outputs[s]: the thumbnail of options.sizes[s]
    std::vector<std::string> options; // the options text each is recorded with
    std::vector<bool> make;
    ThumbStatus status = ThumbStatus::UpToDate; // planned: NotBegun, or Failed when refused
    std::string reason;
};

struct ThumbsPlan {
    OutputBatch batch;           // the index, the pictures and the paths that failed
    std::vector<ThumbsJob> jobs; // jobs[i]: of batch.list.files[i]
    std::vector<size_t> to_make; // the jobs with a thumbnail to make
};

// Plans the thumbnails of `paths` (with `recursive`, their trees) into `out_dir`; `force` makes
// every thumbnail again. Removes the temporaries that stopped runs left in the folders of the
// thumbnails to make. Throws UsageError when `out_dir` is a folder read with -r itself; false,
// with the reason, when the output folder cannot be made or its index opened.
bool PlanThumbs(const std::vector<std::string>& paths, bool recursive, const std::string& out_dir,
                const ThumbnailOptions& options, bool force, const ConfigManager& cfg,
                ThumbsPlan& plan, std::string& reason);

} // namespace orvo
