#include "batch/output_batch.h"

#include <filesystem>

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
                     const OutputLayout& layout, const ConfigManager& raw_names, OutputBatch& batch,
                     std::string& reason) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(layout.out_dir, ec);
    if (ec || !fs::is_directory(layout.out_dir)) {
        reason = "cannot make the folder: " + (ec ? ec.message() : "a file has that name");
        return false;
    }
    batch.index = OutputIndex::Open(layout.out_dir, reason);
    if (!batch.index)
        return false;
    batch.list = CollectFiles(paths, recursive, Wanted::Picture, layout.out_dir, &raw_names);
    std::vector<BatchInput> inputs;
    inputs.reserve(batch.list.files.size());
    for (size_t i = 0; i < batch.list.files.size(); ++i)
        inputs.push_back({batch.list.files[i], batch.list.roots[i]});
    batch.outputs = AssignOutputs(inputs, layout, *batch.index);
    return true;
}

} // namespace orvo
