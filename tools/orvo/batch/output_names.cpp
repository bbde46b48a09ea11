#include "batch/output_names.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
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
        std::call_once(found_, [&] {
            for (const BatchInput& input : inputs_)
                if (struct stat picture; ::stat(std::string(input.path).c_str(), &picture) == 0)
                    files_.emplace(picture.st_dev, picture.st_ino);
        });
        return files_.contains({st.st_dev, st.st_ino});
    }

private:
    const std::vector<BatchInput>& inputs_;
    std::once_flag found_; // names are looked at on several threads at once
    std::set<Identity> files_;
};

// A path's last component without its extension, as std::filesystem's stem() gives it ("a.b"
// of "x/a.b.jpg", ".profile" of ".profile"), without parsing the path into components: a batch
// takes it of every picture (bench_tool_thumbs, the rerun).
std::string_view StemOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..")
        return name;
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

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
    const std::string stem(StemOf(input.path));
    if (input.root.empty())
        return {"", stem};
    const std::string prefix = Join(std::string(input.root), "");
    std::string relative = input.path.starts_with(prefix)
                               ? std::string(input.path.substr(prefix.size()))
                               : fs::path(input.path).lexically_relative(input.root).native();
    const size_t slash = relative.rfind('/');
    return {slash == std::string::npos ? "" : relative.substr(0, slash), stem};
}

// The number N of a name NAME-N.ext, or 1 for none.
unsigned NumberOf(const std::string& path) {
    const std::string stem(StemOf(path));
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
                                                    const OutputIndex& index, WorkerPool& workers) {
    std::unordered_set<std::string_view> picture_names;
    picture_names.reserve(inputs.size());
    for (const BatchInput& input : inputs)
        picture_names.insert(input.source);
    PictureFiles pictures(inputs);
    const std::string working_folder = WorkingFolder();
    const auto paths = [&](const std::string& relative) {
        std::vector<std::string> all;
        for (const std::string& size : layout.size_folders)
            all.push_back(Join(layout.out_dir, size.empty() ? relative : Join(size, relative)));
        return all;
    };
    // The names of picture i by the rule, each free in every size folder, and their keys; with
    // `given` null, names that earlier pictures were given count as free.
    struct Choice {
        std::vector<std::string> names, keys;
    };
    const auto choose = [&](size_t i, const std::unordered_set<std::string_view>* given) {
        const std::string_view source = inputs[i].source;
        Choice choice;
        const auto free_for = [&](std::vector<std::string>& names) {
            choice.keys.clear();
            for (const std::string& name : names) {
                std::string key = SourceKey(name, working_folder);
                if (picture_names.contains(key) || (given != nullptr && given->contains(key)) ||
                    index.OwnedByOther(name, source) || pictures.Contains(name))
                    return false;
                choice.keys.push_back(std::move(key));
            }
            choice.names = std::move(names);
            return true;
        };
        const std::pair<std::string, std::string> place = PlaceOf(inputs[i]);
        const std::string& folder = place.first;
        const std::string& stem = place.second;
        const auto name_of = [&](unsigned n) {
            const std::string suffix = (n == 1 ? "" : "-" + std::to_string(n)) + layout.extension;
            return Join(folder, ShortenedName(stem, suffix, kLongestName));
        };
        // The name an earlier run gave this picture's outputs, when the rule could give it now,
        // so that a name once given stays.
        for (const std::string& recorded : index.OutputsOf(source)) {
            std::vector<std::string> candidate = paths(name_of(NumberOf(recorded)));
            if (std::find(candidate.begin(), candidate.end(), recorded) != candidate.end() &&
                free_for(candidate))
                return choice;
        }
        for (unsigned n = 1;; ++n)
            if (std::vector<std::string> candidate = paths(name_of(n)); free_for(candidate))
                return choice;
    };

    // Each picture's names as if no other picture of the batch took any, on every thread: the
    // files looked at are most of a rerun's time (bench_tool_thumbs). The names are then given in
    // order, and only a picture whose names an earlier one was given chooses again: the first
    // names free of everything else that are free of those too are the ones the rule gives.
    std::vector<Choice> choices(inputs.size());
    workers.ForEach(inputs.size(), [&](size_t i) { choices[i] = choose(i, nullptr); });
    std::unordered_set<std::string_view> given;
    given.reserve(inputs.size() * layout.size_folders.size());
    std::vector<std::vector<std::string>> outputs(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        Choice& choice = choices[i];
        if (std::any_of(choice.keys.begin(), choice.keys.end(),
                        [&](const std::string& key) { return given.contains(key); }))
            choice = choose(i, &given);
        given.insert(choice.keys.begin(), choice.keys.end());
        outputs[i] = std::move(choice.names);
    }
    return outputs;
}

} // namespace orvo
