/*
 * Plans a run into an output folder before a picture is made. The folder is created first, because
 * the index locks and opens a folder that must exist; the index then loads on a second thread
 * while the inputs are collected. Source keys, and after them the output names, are worked out
 * once both are there.
 */
#include "batch/output_batch.h"

#include <filesystem>
#include <future>

namespace orvo {

std::string OutputFolderAsRoot(const std::vector<std::string>& paths, bool recursive,
                               const std::string& out_dir) {
    if (recursive)
        for (const std::string& path : paths)
            if (SameFile(path, out_dir))
                return path;
    return "";
}

bool PlanOutputBatch(const std::vector<std::string>& paths, bool recursive,
                     const OutputLayout& layout, const ConfigManager& raw_names,
                     WorkerPool& workers, OutputBatch& batch, std::string& reason) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(layout.out_dir, ec);
    if (ec || !fs::is_directory(layout.out_dir)) {
        reason = "cannot make the folder: " + (ec ? ec.message() : "a file has that name");
        return false;
    }
    // The index is read while the tree is walked: on a large library each takes about as long as
    // the other (bench_tool_thumbs, the rerun).
    std::future<std::unique_ptr<OutputIndex>> opening =
        std::async(std::launch::async, [&] { return OutputIndex::Open(layout.out_dir, reason); });
    batch.list =
        CollectFiles(paths, recursive, Wanted::Picture, layout.out_dir, &raw_names, &workers);
    // Waits for the other thread, which may be writing `reason`: nothing here may read or set it
    // between the start and this call.
    batch.index = opening.get();
    if (!batch.index)
        return false;
    const std::vector<std::string>& files = batch.list.files;
    batch.sources.resize(files.size());
    const std::string working_folder = WorkingFolder();
    // Each call fills its own element of a vector sized beforehand, so the threads need no lock
    // and sources[i] stays in step with files[i] and roots[i].
    workers.ForEach(files.size(),
                    [&](size_t i) { batch.sources[i] = SourceKey(files[i], working_folder); });
    std::vector<BatchInput> inputs;
    inputs.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        inputs.push_back({files[i], batch.list.roots[i], batch.sources[i]});
    batch.outputs = AssignOutputs(inputs, layout, *batch.index, workers);
    return true;
}

} // namespace orvo
