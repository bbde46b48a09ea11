#include "batch/output_names.h"

#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace orvo {

namespace {

namespace fs = std::filesystem;

using Identity = std::pair<dev_t, ino_t>;

bool IdentityOf(const std::string& path, Identity& id) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// The folder below the output folder and the stem of a picture's output: its place under its
// root, or nothing for a picture named by itself.
std::pair<fs::path, std::string> PlaceOf(const BatchInput& input) {
    const fs::path path(input.path);
    if (input.root.empty())
        return {{}, path.stem().native()};
    const fs::path relative = path.lexically_relative(input.root);
    const fs::path folder = relative.empty() ? fs::path() : relative.parent_path();
    return {folder, path.stem().native()};
}

} // namespace

std::string ShortenedName(const std::string& stem, const std::string& suffix, size_t limit) {
    if (stem.size() + suffix.size() <= limit)
        return stem + suffix;
    size_t keep = limit > suffix.size() ? limit - suffix.size() : 0;
    // Back to the first byte of a character: UTF-8 continuation bytes are 10xxxxxx.
    while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80)
        --keep;
    return stem.substr(0, keep) + suffix;
}

std::vector<std::vector<std::string>> AssignOutputs(const std::vector<BatchInput>& inputs,
                                                    const OutputLayout& layout,
                                                    const OutputIndex& index) {
    std::set<std::string> taken;
    std::set<Identity> picture_files;
    for (const BatchInput& input : inputs) {
        taken.insert(SourceKey(input.path));
        if (Identity id; IdentityOf(input.path, id))
            picture_files.insert(id);
    }
    const fs::path out(layout.out_dir);
    const auto paths = [&](const fs::path& relative) {
        std::vector<std::string> all;
        for (const std::string& size : layout.size_folders)
            all.push_back((size.empty() ? out / relative : out / size / relative).native());
        return all;
    };
    const auto free_for = [&](const std::vector<std::string>& names, const std::string& source) {
        for (const std::string& name : names) {
            Identity id;
            const std::string owner = index.SourceOf(name);
            if (taken.contains(SourceKey(name)) ||
                (IdentityOf(name, id) && picture_files.contains(id)) ||
                (!owner.empty() && owner != source))
                return false;
        }
        return true;
    };

    std::vector<std::vector<std::string>> outputs;
    outputs.reserve(inputs.size());
    for (const BatchInput& input : inputs) {
        const std::string source = SourceKey(input.path);
        const auto [folder, stem] = PlaceOf(input);
        const auto name_of = [&](unsigned n) {
            const std::string suffix = (n == 1 ? "" : "-" + std::to_string(n)) + layout.extension;
            return folder / ShortenedName(stem, suffix, kLongestName);
        };
        // The name an earlier run gave this picture's outputs, when the rule could give it now,
        // so that a name once given stays.
        std::vector<std::string> names;
        const fs::path first =
            layout.size_folders.front().empty() ? out : out / layout.size_folders.front();
        for (const std::string& recorded : index.OutputsOf(source)) {
            const fs::path relative = fs::path(recorded).lexically_relative(first);
            const std::string number = relative.stem().native().substr(
                std::min(relative.stem().native().rfind('-') + 1, relative.stem().native().size()));
            const unsigned n = relative == name_of(1) ? 1
                               : number.empty() || number.size() > 9 ||
                                       number.find_first_not_of("0123456789") != std::string::npos
                                   ? 0
                                   : static_cast<unsigned>(std::stoul(number));
            if (n != 0 && relative == name_of(n) && free_for(paths(relative), source)) {
                names = paths(relative);
                break;
            }
        }
        for (unsigned n = 1; names.empty(); ++n) {
            if (const std::vector<std::string> candidate = paths(name_of(n));
                free_for(candidate, source))
                names = candidate;
        }
        for (const std::string& name : names)
            taken.insert(SourceKey(name));
        outputs.push_back(std::move(names));
    }
    return outputs;
}

} // namespace orvo
