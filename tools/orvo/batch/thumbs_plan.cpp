/*
 * Turns paths and options into a plan that says, for each picture and size, whether a thumbnail
 * must be made. The output batch comes first, since the jobs, the index and the output names all
 * hang on it; then the road and options texts are settled, and the pool decides picture by
 * picture. The same pool serves both steps. Last, on the calling thread, the pictures with work
 * are listed and their folders swept.
 */
#include "batch/thumbs_plan.h"

#include "batch/parallel.h"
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
    // Reached only by a value outside the enumerators.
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
    // With a single size the layout keeps its default size folders; with several, each size gets a
    // folder under its own name, in the order of options.sizes.
    if (options.sizes.size() > 1) {
        layout.size_folders.clear();
        for (const BoxSize& size : options.sizes)
            layout.size_folders.push_back(size.Name());
    }
    WorkerPool workers(Cores());
    if (!PlanOutputBatch(paths, recursive, layout, cfg, workers, plan.batch, reason))
        return false;
    // These refer into plan.batch, so they are taken only after it has been filled.
    const OutputIndex& index = *plan.batch.index;
    const FileList& list = plan.batch.list;

    // The RAW road goes by a file's extension (the settings' list), and the options text of a
    // size by the road: each asked once.
    std::unordered_map<std::string, bool> raw_extensions;
    plan.jobs.assign(list.files.size(), {});
    for (size_t i = 0; i < list.files.size(); ++i) {
        const auto [known, added] =
            raw_extensions.try_emplace(LowerExtension(list.files[i]), false);
        // `added` is true only the first time an extension turns up; later files reuse the stored
        // answer.
        if (added)
            known->second = IsRawName(list.files[i], cfg);
        plan.jobs[i].raw = known->second;
    }
    // false goes first so that index 0 holds the ordinary road and 1 the RAW road, as
    // ThumbsPlan::Options looks them up. The texts are appended, so the plan must come in fresh.
    for (const bool road : {false, true})
        for (const BoxSize& size : options.sizes)
            plan.options_texts[road].push_back(ThumbnailOptionsText(options, size, road, cfg));

    // What each picture needs: a stat of it and of each thumbnail, on every thread (a rerun is
    // mostly these; bench_tool_thumbs).
    workers.ForEach(plan.jobs.size(), [&](size_t i) {
        // Each call writes only its own job, and jobs already has its full length, so the calls
        // need no lock among themselves.
        ThumbsJob& job = plan.jobs[i];
        job.source_mark = MarkOf(list.files[i]);
        for (size_t s = 0; s < options.sizes.size(); ++s) {
            const OutputDecision decision = Decide(index, plan.Source(i), job.source_mark,
                                                   plan.Outputs(i)[s], plan.Options(i, s), force);
            // One refused size fails the whole picture, but the loop goes on so that `make` still
            // gets an entry per size. With several refusals the last reason stays.
            if (!decision.refusal.empty()) {
                job.status = ThumbStatus::Failed;
                job.reason = decision.refusal;
            }
            job.make.push_back(decision.make);
        }
        // A `make` of {false, true} gives NotBegun; all false leaves the initial UpToDate.
        if (job.status != ThumbStatus::Failed &&
            std::find(job.make.begin(), job.make.end(), true) != job.make.end())
            job.status = ThumbStatus::NotBegun;
    });
    std::map<std::string, std::string> folders; // each folder written into, and an output in it
    for (size_t i = 0; i < plan.jobs.size(); ++i) {
        if (plan.jobs[i].status != ThumbStatus::NotBegun)
            continue;
        plan.to_make.push_back(i);
        // emplace keeps the first output seen for a folder, so each folder is swept once however
        // many pictures go there.
        for (const std::string& output : plan.Outputs(i))
            folders.emplace(fs::path(output).parent_path().native(), output);
    }
    for (const auto& [folder, output] : folders)
        RemoveStaleTemporariesBeside(output);
    return true;
}

} // namespace orvo
