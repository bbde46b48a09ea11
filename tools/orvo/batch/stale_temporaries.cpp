#include "batch/stale_temporaries.h"

#include <orvo/platform/win32/temp_file.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo {

namespace {

// Long enough that no write in progress goes this long without changing its file.
constexpr time_t kStaleSeconds = 60;

} // namespace

RemovedFiles RemoveStaleTemporariesBeside(const std::string& output) {
    namespace fs = std::filesystem;
    fs::path folder = fs::path(output).parent_path();
    if (folder.empty())
        folder = ".";
    const time_t now = std::time(nullptr);
    RemovedFiles removed;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!platform::IsTempFileName(it->path().filename().native()))
            continue;
        struct stat st;
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid() && now - st.st_mtime > kStaleSeconds &&
            ::unlink(it->path().c_str()) == 0) {
            ++removed.files;
            removed.bytes += static_cast<uint64_t>(st.st_size);
        }
    }
    return removed;
}

void RemoveTemporariesOf(const std::vector<std::string>& outputs) {
    namespace fs = std::filesystem;
    std::map<fs::path, std::set<std::string>> by_folder;
    for (const std::string& output : outputs) {
        const fs::path path(output);
        by_folder[path.parent_path().empty() ? "." : path.parent_path()].insert(
            path.filename().native());
    }
    std::error_code ec;
    for (const auto& [folder, names] : by_folder) {
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().native();
            std::string_view start = platform::TempFileTargetStart(name);
            if (start.empty())
                continue;
            // A save writes through a temporary of its own beside the one it was given.
            while (!platform::TempFileTargetStart(start).empty())
                start = platform::TempFileTargetStart(start);
            // The names that start with `start` follow it in order.
            const auto next = names.lower_bound(std::string(start));
            struct stat st;
            if (next != names.end() && next->starts_with(start) &&
                ::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                st.st_uid == ::geteuid())
                ::unlink(it->path().c_str());
        }
    }
}

} // namespace orvo
