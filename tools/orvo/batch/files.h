// Finding the files a command works on, and telling what happened to a file.
#pragma once

#include <orvo/platform/settings_store/ConfigManager.h>

#include "batch/parallel.h"

#include <ctime>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace orvo {

struct FileFailure {
    std::string file;
    std::string reason;
};

// Which files a folder contributes: JPEG files only, or every picture the image object reads.
enum class Wanted { Jpeg, Picture };

struct FileList {
    std::vector<std::string> files;
    // For each file, the folder given whose tree it was found in; "" for a file named by itself.
    std::vector<std::string> roots;
    std::vector<FileFailure> failures; // paths that do not exist, folders without -r, ...
    size_t not_wanted = 0;             // files of the trees left out by their names
};

// The files named, in order, and with `recursive` the wanted files of each folder's tree, sorted
// by name, leaving out the tree of `skip_folder` (a command's output folder). A file named on the
// command line is taken whatever its extension; in a tree, a file is wanted by its name: the
// extensions of the imaging kit's formats (JPEG's alone for Wanted::Jpeg), in any case. Camera
// RAW files are wanted pictures under the names of `raw_names`' RAW road (none without it).
// With `workers`, the folders of a tree are read on its threads.
FileList CollectFiles(const std::vector<std::string>& paths, bool recursive, Wanted wanted,
                      const std::string& skip_folder = "", const ConfigManager* raw_names = nullptr,
                      WorkerPool* workers = nullptr);

// The extension of a path's last component, period included, lower-cased ("" when none).
std::string LowerExtension(std::string_view path);
// True when the image object sends the file to the RAW decoder with these settings.
bool IsRawName(const std::string& path, const ConfigManager& cfg);

// What identifies a file's current contents: a write that replaced or changed the file changes
// its stamp.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileStamp& other) const;
};
FileStamp StampOf(const std::string& path);
bool SameFile(const std::string& a, const std::string& b);

// Why an existing output must not be written: it exists and `force` is off, or it is a folder.
// Empty when the output may be written.
std::string OutputBlocked(const std::string& path, bool force);

// Up to `size` bytes from the start of a regular file into `head`: the count read (0 when it
// cannot be read, or is no regular file).
size_t ReadHead(const std::string& path, unsigned char* head, size_t size);

// Why a file cannot be read at all (missing, not readable, a folder, a pipe or a device,
// empty); "" when it can.
std::string WhyNotReadable(const std::string& path);

// The reason a file could not be read: it is missing or not readable, empty, a folder, or a
// picture (or, `raw_name`, RAW) file whose contents could not be decoded, for the reason
// `reader_says` (the image object's, empty when it gave none).
std::string WhyNotLoaded(const std::string& path, bool raw_name, const std::string& reader_says);

// The reason a picture could not be written to `path`: the folder is missing or not writable,
// or the system's reason for the failed write (`system_says`, "" when it gave none).
std::string WhyNotWritten(const std::string& path, const std::string& system_says = "");

// The system's text for an errno value.
std::string SystemReason(int errnum);

} // namespace orvo
