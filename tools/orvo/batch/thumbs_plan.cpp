#include "batch/thumbs_plan.h"

#include "batch/stale_temporaries.h"
#include "commands/command.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <unordered_map>

namespace orvo {

const char* ThumbStatusName(ThumbStatus status) {
    switch (status) {
    case ThumbStatus::Made:
        return "made";
    case ThumbStatus::UpToDate:
        return "up to date";
    case ThumbStatus::Failed:
        return "failed";
    case ThumbStatus::NotBegun:
        return "to make";
    }
    return "";
}

bool PlanThumbs(const std::vector<std::string>& paths, bool recursive, const std::string& out_dir,
                const ThumbnailOptions& options, bool force, const ConfigManager& cfg,
                ThumbsPlan& plan, std::string& reason) {
    namespace fs = std::filesystem;
    if (const std::string root = OutputFolderAsRoot(paths, recursive, out_dir); !root.empty())
        throw UsageError("--out " + out_dir + " is the folder " + root +
                         " itself: give the thumbnails a folder of their own (one inside it is "
                         "left out of the pictures)");
    OutputLayout layout{out_dir, ExtensionOf(options.format)};
    if (options.sizes.size() > 1) {
        layout.size_folders.clear();
        for (const BoxSize& size : options.sizes)
            layout.size_folders.push_back(size.Name());
    }
    if (!PlanOutputBatch(paths, recursive, layout, cfg, plan.batch, reason))
        return false;
    const OutputIndex& index = *plan.batch.index;
    const FileList& list = plan.batch.list;

    // What each picture needs: a stat of it and of each thumbnail.
    plan.jobs.assign(list.files.size(), {});
    std::map<std::string, std::string> folders; // each folder written into, and an output in it
    // The RAW road goes by a file's extension (the settings' list): asked once per extension.
    std::unordered_map<std::string, bool> raw_extensions;
    for (size_t i = 0; i < plan.jobs.size(); ++i) {
        ThumbsJob& job = plan.jobs[i];
        job.source = SourceKey(list.files[i]);
        job.source_mark = MarkOf(list.files[i]);
        job.outputs = plan.batch.outputs[i];
        const auto [known, added] =
            raw_extensions.try_emplace(LowerExtension(list.files[i]), false);
        if (added)
            known->second = IsRawName(list.files[i], cfg);
        const bool raw = known->second;
        for (size_t s = 0; s < options.sizes.size(); ++s) {
            job.options.push_back(ThumbnailOptionsText(options, options.sizes[s], raw, cfg));
            const OutputDecision decision =
                Decide(index, job.source, job.source_mark, job.outputs[s], job.options[s], force);
            if (!decision.refusal.empty()) {
                job.status = ThumbStatus::Failed;
                job.reason = decision.refusal;
            }
            job.make.push_back(decision.make);
        }
        if (job.status == ThumbStatus::Failed ||
            std::find(job.make.begin(), job.make.end(), true) == job.make.end())
            continue;
        job.status = ThumbStatus::NotBegun;
        plan.to_make.push_back(i);
        for (const std::string& output : job.outputs)
            folders.emplace(fs::path(output).parent_path().native(), output);
    }
    for (const auto& [folder, output] : folders)
        RemoveStaleTemporariesBeside(output);
    return true;
}

} // namespace orvo
