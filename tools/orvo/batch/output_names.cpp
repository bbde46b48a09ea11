#include "batch/output_names.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unordered_set>
#include <utility>

namespace orvo {

namespace {

namespace fs = std::filesystem;

using Identity = std::pair<dev_t, ino_t>;

// The files of the batch's pictures, found once a name needs them: a name that is none of the
// pictures' paths is one of the pictures only as a link (symbolic, or one more hard link), so
// the pictures are looked at only when such a name turns up.
class PictureFiles {
public:
    explicit PictureFiles(const std::vector<BatchInput>& inputs) : inputs_(inputs) {}

    bool Contains(const std::string& name) {
        struct stat st;
        if (::lstat(name.c_str(), &st) != 0)
            return false;
        if (S_ISREG(st.st_mode) && st.st_nlink == 1)
            return false;
        if (S_ISLNK(st.st_mode) && ::stat(name.c_str(), &st) != 0)
            return false;
        if (!found_) {
            for (const BatchInput& input : inputs_)
                if (struct stat picture; ::stat(input.path.c_str(), &picture) == 0)
                    files_.emplace(picture.st_dev, picture.st_ino);
            found_ = true;
        }
        return files_.contains({st.st_dev, st.st_ino});
    }

private:
    const std::vector<BatchInput>& inputs_;
    bool found_ = false;
    std::set<Identity> files_;
};

// `a`/`b`, as a path's join writes it.
std::string Join(const std::string& a, const std::string& b) {
    if (a.empty())
        return b;
    return a.back() == '/' ? a + b : a + "/" + b;
}

// The folder below the output folder ("" for none) and the stem of a picture's output: its
// place under its root, or nothing for a picture named by itself. A tree's paths are its root
// joined with names, so the place is a cut of the text.
std::pair<std::string, std::string> PlaceOf(const BatchInput& input) {
    const std::string stem = fs::path(input.path).stem().native();
    if (input.root.empty())
        return {"", stem};
    const std::string prefix = Join(input.root, "");
    std::string relative = input.path.starts_with(prefix)
                               ? input.path.substr(prefix.size())
                               : fs::path(input.path).lexically_relative(input.root).native();
    const size_t slash = relative.rfind('/');
    return {slash == std::string::npos ? "" : relative.substr(0, slash), stem};
}

// The number N of a name NAME-N.ext, or 1 for none.
unsigned NumberOf(const std::string& path) {
    const std::string stem = fs::path(path).stem().native();
    const size_t dash = stem.rfind('-');
    if (dash == std::string::npos || dash + 1 == stem.size() || stem.size() - dash > 10 ||
        stem.find_first_not_of("0123456789", dash + 1) != std::string::npos)
        return 1;
    return static_cast<unsigned>(std::stoul(stem.substr(dash + 1)));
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
    std::unordered_set<std::string> taken;
    for (const BatchInput& input : inputs)
        taken.insert(SourceKey(input.path));
    PictureFiles pictures(inputs);
    const auto paths = [&](const std::string& relative) {
        std::vector<std::string> all;
        for (const std::string& size : layout.size_folders)
            all.push_back(Join(layout.out_dir, size.empty() ? relative : Join(size, relative)));
        return all;
    };
    const auto free_for = [&](const std::vector<std::string>& names, const std::string& source) {
        for (const std::string& name : names) {
            const std::string owner = index.SourceOf(name);
            if (taken.contains(SourceKey(name)) || (!owner.empty() && owner != source) ||
                pictures.Contains(name))
                return false;
        }
        return true;
    };

    std::vector<std::vector<std::string>> outputs;
    outputs.reserve(inputs.size());
    for (const BatchInput& input : inputs) {
        const std::string source = SourceKey(input.path);
        const std::pair<std::string, std::string> place = PlaceOf(input);
        const std::string& folder = place.first;
        const std::string& stem = place.second;
        const auto name_of = [&](unsigned n) {
            const std::string suffix = (n == 1 ? "" : "-" + std::to_string(n)) + layout.extension;
            return Join(folder, ShortenedName(stem, suffix, kLongestName));
        };
        // The name an earlier run gave this picture's outputs, when the rule could give it now,
        // so that a name once given stays.
        std::vector<std::string> names;
        for (const std::string& recorded : index.OutputsOf(source)) {
            const std::vector<std::string> candidate = paths(name_of(NumberOf(recorded)));
            if (std::find(candidate.begin(), candidate.end(), recorded) != candidate.end() &&
                free_for(candidate, source)) {
                names = candidate;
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
