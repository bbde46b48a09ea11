#include "batch/files.h"

#include "terminal/terminal_text.h"

#include <orvo/image_object/COVImage.h>
#include <orvo/image_object/imaging_kit.h>
#include <orvo/platform/win32/regular_file.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo {

namespace fs = std::filesystem;

namespace {

// The extensions of the kit's formats; the RAW road's are the image object's to tell.
constexpr std::array kJpegExtensions{".jpg", ".jpeg", ".jpe", ".jfif"};
constexpr std::array kOtherPictureExtensions{".png",  ".tif",  ".tiff", ".bmp",  ".gif",
                                             ".webp", ".heic", ".heif", ".avif", ".psd"};

template <size_t N>
bool In(const std::array<const char*, N>& list, const std::string& ext) {
    return std::find(list.begin(), list.end(), ext) != list.end();
}

bool IsWanted(const fs::path& path, Wanted wanted, const ConfigManager* raw_names) {
    const std::string ext = LowerExtension(path.native());
    if (In(kJpegExtensions, ext))
        return true;
    return wanted == Wanted::Picture &&
           (In(kOtherPictureExtensions, ext) ||
            (raw_names != nullptr && IsRawName(path.native(), *raw_names)));
}

// The wanted files of a folder's tree, sorted by name. A folder that cannot be read (at the top
// or anywhere below), and an entry that cannot be examined (its path longer than the system
// takes), is a failure that names it; the rest of the tree is still taken. Links to folders are
// not followed, so a tree is walked once however it is linked.
void CollectTree(const std::string& root, Wanted wanted, const std::string& skip_folder,
                 const ConfigManager* raw_names, FileList& list) {
    std::vector<std::string> found;
    std::vector<fs::path> folders{root};
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            std::error_code type_ec;
            const fs::file_type type = it->symlink_status(type_ec).type();
            // An entry gone since the folder was read is no failure.
            if (type_ec && type_ec != std::errc::no_such_file_or_directory) {
                list.failures.push_back(
                    {it->path().native(), "cannot be read: " + type_ec.message()});
            } else if (type == fs::file_type::directory) {
                if (skip_folder.empty() || !SameFile(it->path().native(), skip_folder))
                    folders.push_back(it->path());
            } else if (it->is_regular_file(type_ec) && IsWanted(it->path(), wanted, raw_names)) {
                found.push_back(it->path().native());
            }
        }
        if (ec)
            list.failures.push_back({folder.native(), "cannot read the folder: " + ec.message()});
    }
    std::sort(found.begin(), found.end());
    list.files.insert(list.files.end(), found.begin(), found.end());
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
                      const std::string& skip_folder, const ConfigManager* raw_names) {
    FileList list;
    for (const std::string& path : paths) {
        std::error_code ec;
        const fs::file_status st = fs::status(path, ec);
        if (ec && st.type() != fs::file_type::not_found) {
            list.failures.push_back({path, ec.message()});
        } else if (st.type() == fs::file_type::not_found) {
            list.failures.push_back({path, SystemReason(ENOENT)});
        } else if (st.type() == fs::file_type::directory) {
            if (recursive)
                CollectTree(path, wanted, skip_folder, raw_names, list);
            else
                list.failures.push_back({path, "is a folder (use -r to include the photos in it)"});
        } else {
            list.files.push_back(path);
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
