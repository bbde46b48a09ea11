/*
 * Sweeps one folder, without its subfolders, for abandoned temporaries and counts the files and
 * bytes it removed. Errors are not reported: a folder that cannot be opened gives zero counts.
 */
#include "batch/stale_temporaries.h"

#include <orvo/platform/win32/temp_file.h>

#include <ctime>
#include <filesystem>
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
        // lstat looks at a link itself, so a symbolic link fails S_ISREG. unlink comes last in the
        // chain, so a file counts only once it is really gone.
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid() && now - st.st_mtime > kStaleSeconds &&
            ::unlink(it->path().c_str()) == 0) {
            ++removed.files;
            removed.bytes += static_cast<uint64_t>(st.st_size);
        }
    }
    return removed;
}

} // namespace orvo
