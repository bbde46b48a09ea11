#include "batch/files.h"

#include "terminal/terminal_text.h"

#include <orvo/image_object/COVImage.h>
#include <orvo/image_object/imaging_kit.h>
#include <orvo/platform/win32/regular_file.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo {

namespace fs = std::filesystem;

namespace {

bool IsWanted(const std::string& path, Wanted wanted, const ConfigManager* raw_names) {
    const char* format = _IS3FormatOfName(path.c_str());
    if (format != nullptr && std::string_view(format) == "JPEG")
        return true;
    return wanted == Wanted::Picture &&
           (format != nullptr || (raw_names != nullptr && IsRawName(path, *raw_names)));
}

// What one folder of a tree holds: its wanted files, its folders, and what failed in it.
struct FolderListing {
    std::vector<std::string> found;
    std::vector<std::string> folders;
    std::vector<FileFailure> failures;
    size_t not_wanted = 0;
};

// A folder's listing. An entry that cannot be examined (its path longer than the system takes)
// is a failure that names it, and so is the folder when it cannot be read; the rest is taken. A
// regular file's type comes from the listing itself, and what else is looked at is looked at
// beside the folder's descriptor, without a walk of its path (bench_tool_thumbs, the rerun).
FolderListing ListFolder(const std::string& folder, Wanted wanted, const FileStamp& skip_folder,
                         const ConfigManager* raw_names) {
    FolderListing listing;
    const auto cannot_read = [&](int error) {
        listing.failures.push_back({folder, "cannot read the folder: " + SystemReason(error)});
    };
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
        cannot_read(errno);
        return listing;
    }
    const int fd = ::dirfd(dir.get());
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0)
                cannot_read(errno);
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = prefix + entry->d_name;
        if (path.size() >= PATH_MAX) {
            listing.failures.push_back({path, "cannot be read: " + SystemReason(ENAMETOOLONG)});
            continue;
        }
        struct stat st;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                // An entry gone since the folder was read is no failure.
                if (errno != ENOENT)
                    listing.failures.push_back({path, "cannot be read: " + SystemReason(errno)});
                continue;
            }
            type = IFTODT(st.st_mode);
        }
        if (type == DT_DIR) {
            // Links to folders are not followed, so that a tree is walked once however it is
            // linked.
            if (!skip_folder.exists ||
                ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                st.st_dev != skip_folder.device || st.st_ino != skip_folder.inode)
                listing.folders.push_back(std::move(path));
        } else if (type == DT_REG || (type == DT_LNK && ::fstatat(fd, entry->d_name, &st, 0) == 0 &&
                                      S_ISREG(st.st_mode))) {
            if (IsWanted(path, wanted, raw_names))
                listing.found.push_back(std::move(path));
            else
                ++listing.not_wanted;
        }
    }
    return listing;
}

// The wanted files of a folder's tree, sorted by name. Links to folders are not followed, so a
// tree is walked once however it is linked. The folders of each depth are read at once on the
// workers' threads: a rerun over a large tree is mostly this walk and the stats of its files
// (bench_tool_thumbs, the rerun).
void CollectTree(const std::string& root, Wanted wanted, const FileStamp& skip_folder,
                 const ConfigManager* raw_names, WorkerPool* workers, FileList& list) {
    std::vector<std::string> found;
    std::vector<std::string> depth{root};
    while (!depth.empty()) {
        std::vector<FolderListing> listings(depth.size());
        const auto list_one = [&](size_t i) {
            listings[i] = ListFolder(depth[i], wanted, skip_folder, raw_names);
        };
        if (workers != nullptr)
            workers->ForEach(depth.size(), list_one);
        else
            for (size_t i = 0; i < depth.size(); ++i)
                list_one(i);
        depth.clear();
        for (FolderListing& listing : listings) {
            found.insert(found.end(), std::make_move_iterator(listing.found.begin()),
                         std::make_move_iterator(listing.found.end()));
            depth.insert(depth.end(), std::make_move_iterator(listing.folders.begin()),
                         std::make_move_iterator(listing.folders.end()));
            list.failures.insert(list.failures.end(), listing.failures.begin(),
                                 listing.failures.end());
            list.not_wanted += listing.not_wanted;
        }
    }
    std::sort(found.begin(), found.end());
    list.files.insert(list.files.end(), found.begin(), found.end());
    list.roots.resize(list.files.size(), root);
}

// A short description of a file's format from its first bytes, or "" when it is none we know:
// the imaging kit's name for the formats it reads, or camera RAW (Fujifilm RAF, Sigma X3F,
// Canon CRW), which only the RAW decoder reads.
std::string SniffFormat(const std::string& path) {
    std::array<unsigned char, 64> head{};
    const size_t n = ReadHead(path, head.data(), head.size());
    const std::string_view bytes(reinterpret_cast<const char*>(head.data()), n);
    if (const char* format = _IS3FormatOfHead(bytes.data(), bytes.size()))
        return format;
    if (bytes.starts_with("FUJIFILM") || bytes.starts_with("FOVb") ||
        bytes.substr(std::min<size_t>(6, bytes.size())).starts_with("HEAPCCDR"))
        return "camera RAW";
    return "";
}

} // namespace

FileList CollectFiles(const std::vector<std::string>& paths, bool recursive, Wanted wanted,
                      const std::string& skip_folder, const ConfigManager* raw_names,
                      WorkerPool* workers) {
    FileList list;
    const FileStamp skip = skip_folder.empty() ? FileStamp{} : StampOf(skip_folder);
    for (const std::string& path : paths) {
        std::error_code ec;
        const fs::file_status st = fs::status(path, ec);
        if (ec && st.type() != fs::file_type::not_found) {
            list.failures.push_back({path, ec.message()});
        } else if (st.type() == fs::file_type::not_found) {
            list.failures.push_back({path, SystemReason(ENOENT)});
        } else if (st.type() == fs::file_type::directory) {
            if (recursive)
                CollectTree(path, wanted, skip, raw_names, workers, list);
            else
                list.failures.push_back({path, "is a folder (use -r to include the photos in it)"});
        } else {
            list.files.push_back(path);
            list.roots.emplace_back();
        }
    }
    return list;
}

std::string LowerExtension(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot + 1 == name.size())
        return "";
    std::string ext(name.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

bool IsRawName(const std::string& path, const ConfigManager& cfg) {
    return COVImage::IsRawFileName(Wide(path), cfg);
}

bool FileStamp::operator==(const FileStamp& o) const {
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
}

FileStamp StampOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

bool SameFile(const std::string& a, const std::string& b) {
    const FileStamp sa = StampOf(a), sb = StampOf(b);
    return sa.exists && sb.exists && sa.device == sb.device && sa.inode == sb.inode;
}

std::string OutputBlocked(const std::string& path, bool force) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (st.type() == fs::file_type::directory)
        return "is a folder";
    if (fs::exists(st) && !force)
        return "exists (use --force to replace it)";
    return "";
}

size_t ReadHead(const std::string& path, unsigned char* head, size_t size) {
    struct stat st;
    const int fd = platform::OpenRegularFile(path.c_str(), st);
    if (fd < 0)
        return 0;
    const ssize_t n = ::pread(fd, head, size, 0);
    ::close(fd);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

std::string WhyNotReadable(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return SystemReason(errno);
    if (S_ISDIR(st.st_mode))
        return "is a folder";
    if (!S_ISREG(st.st_mode))
        return platform::kNotRegularFileText;
    if (::access(path.c_str(), R_OK) != 0)
        return SystemReason(errno);
    if (st.st_size == 0)
        return "the file is empty";
    return "";
}

std::string WhyNotLoaded(const std::string& path, bool raw_name, const std::string& reader_says) {
    if (std::string why = WhyNotReadable(path); !why.empty())
        return why;
    if (raw_name)
        return "the RAW decoder could not decode it (" +
               (reader_says.empty() ? "damaged, or not a camera RAW file it knows" : reader_says) +
               ")";
    const std::string format = SniffFormat(path);
    if (format.empty())
        return "not a picture in a format the tool reads";
    return "a " + format + " file that could not be decoded (" +
           (reader_says.empty() ? "damaged, truncated, too large, or a variant that is not read"
                                : reader_says) +
           ")";
}

std::string WhyNotWritten(const std::string& path, const std::string& system_says) {
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty())
        folder = ".";
    if (::access(folder.c_str(), W_OK) != 0)
        return "cannot create it in " + folder.native() + ": " + SystemReason(errno);
    return "the picture could not be written (" +
           (system_says.empty() ? std::string("disk full?") : system_says) +
           "); the file was left as it was";
}

// The generic category's message is safe to take from several threads at once (strerror is not).
std::string SystemReason(int errnum) {
    return std::generic_category().message(errnum);
}

} // namespace orvo
