// Temporary files that are to take another file's place: made exclusively (O_EXCL) under a name
// no file had, in the folder of the file they will replace (so one rename puts them there), and
// short enough for that folder's name limit. Narrow (ANSI) names: the bytes the system uses.
#pragma once

#include "../../orvo_export.h"

#include <string>
#include <string_view>

namespace platform {

class ORVO_EXPORT TempFile {
public:
    // A new empty file "<start of target's name>.orvo-<16 hex>.tmp" beside `target`, open for
    // reading and writing, mode 0666 under the umask. Raises IOError naming the folder and the
    // system's reason when none can be made.
    static TempFile CreateBeside(const std::string& target);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    // Closes the file if open and removes it, unless it was released.
    ~TempFile();

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // Closes the descriptor; false when the close reports a failure (a lost write).
    bool Close();
    // The file has taken its target's place: the destructor leaves the name alone.
    void Release() { path_.clear(); }

private:
    TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    int fd_ = -1;
    std::string path_; // empty once released
};

// The file that a rewrite through `path` replaces: `path` itself, or the file its chain of
// symbolic links ends at (which need not exist yet), so that the links stay links. Raises
// IOError for a chain that does not end (ELOOP).
ORVO_EXPORT std::string LinkTarget(const std::string& path);

// What is under the name a temporary file is to replace. Files marked read-only (no write bit)
// count as read-only even where the process could write them (as root): users mark photos
// read-only to protect them.
enum class TargetState { Absent, Writable, ReadOnly, NotAFile, Unknown };
ORVO_EXPORT TargetState StateOfTarget(const std::string& path);

// True for a file name (without its folder) of the form TempFile::CreateBeside gives, so that a
// leftover of a stopped process can be recognised.
ORVO_EXPORT bool IsTempFileName(std::string_view name);

} // namespace platform
