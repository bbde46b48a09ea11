/*
 * Makes uniquely named temporary files beside a target and helps callers judge what they are about
 * to replace. CreateBeside joins a possibly shortened target name to a random suffix and creates
 * the file exclusively; the object then owns both the descriptor and the name, and its destructor
 * removes the file unless the path was cleared. LinkTarget and StateOfTarget look at the
 * destination without changing it. IsTempFileName and TempFileTargetStart recognise the same
 * suffix layout, so both sides share the constants below.
 */
#include "platform/win32/temp_file.h"

#include "platform/win32/errors.h"
#include "platform/win32/file_ops.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view kMark = ".orvo-";
constexpr std::string_view kEnd = ".tmp";
constexpr size_t kHexDigits = 16;
// 6 + 16 + 4 = 26 bytes, so under a 255-byte name limit 229 bytes remain for the target's name.
constexpr size_t kSuffixBytes = kMark.size() + kHexDigits + kEnd.size();

// 64 unpredictable bits; without the system's random source, a mix of what differs between
// tries (the exclusive create keeps a collision harmless).
uint64_t RandomBits() {
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits))
        return bits;
    static std::atomic<uint64_t> counter{0};
    const auto now =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // The counter separates calls that read the same clock tick, and the process id separates
    // processes.
    return now * 0x9E3779B97F4A7C15ull ^ (uint64_t(::getpid()) << 32) ^ counter.fetch_add(1);
}

// The start of the target's file name that leaves room for the suffix within the folder's
// limit, not cut inside a UTF-8 sequence.
std::string NamePrefix(const std::string& target, const std::string& folder) {
    const size_t slash = target.find_last_of('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::string name = target.substr(start);
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    // pathconf gives -1 both on failure and for no limit; either way 255 is assumed.
    const size_t max_name = limit > 0 ? static_cast<size_t>(limit) : 255;
    const size_t room = max_name > kSuffixBytes ? max_name - kSuffixBytes : 0;
    if (name.size() > room) {
        size_t cut = room;
        // name[cut] is the first byte dropped. If it continues a sequence, the cut moves back to
        // that sequence's lead byte: with room 229 and a two-byte character at 228 and 229, cut
        // becomes 228 and the character goes whole.
        for (int back = 0; back < 3 && cut > 0 && (static_cast<uint8_t>(name[cut]) & 0xC0) == 0x80;
             ++back)
            --cut;
        name.resize(cut);
    }
    return target.substr(0, start) + name;
}

} // namespace

TempFile TempFile::CreateBeside(const std::string& target) {
    const std::string folder = FolderOf(target);
    const std::string prefix = NamePrefix(target, folder);
    // Starting at EEXIST enters the loop; afterwards only a name collision earns another try, and
    // any other error ends it at once.
    int err = EEXIST;
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        char suffix[kSuffixBytes + 1];
        std::snprintf(suffix, sizeof suffix, "%s%016llx%s", kMark.data(),
                      static_cast<unsigned long long>(RandomBits()), kEnd.data());
        std::string path = prefix + suffix;
        // O_NOFOLLOW with O_EXCL: never write through a name that someone else made.
        const int fd =
            ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            return TempFile(fd, std::move(path));
        err = errno;
    }
    throw IOError(SystemMessage("cannot create a temporary file in " + folder, err));
}

TempFile::TempFile(TempFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
    // The source must give up both, or its destructor would close the descriptor and remove the
    // file now owned here.
    other.fd_ = -1;
    other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        this->~TempFile();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
        other.path_.clear();
    }
    return *this;
}

TempFile::~TempFile() {
    Close();
    if (!path_.empty())
        ::unlink(path_.c_str());
}

bool TempFile::Close() {
    if (fd_ < 0)
        return true;
    const int rc = ::close(fd_);
    // Cleared even when close fails, so the number is never closed twice; a later call returns
    // true, so the first result is the one to check.
    fd_ = -1;
    return rc == 0;
}

std::string LinkTarget(const std::string& path) {
    std::string current = path;
    // 40 links, as the kernel follows when it opens a name.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        // One byte more than lstat reported: a completely filled buffer means the text may be cut
        // off, and is refused below.
        std::string link(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : PATH_MAX, '\0');
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<size_t>(n) >= link.size())
            throw IOError(
                SystemMessage("cannot read the link " + current, n < 0 ? errno : ENAMETOOLONG));
        link.resize(static_cast<size_t>(n));
        // A relative link counts from the folder holding the link, not the working directory: /a/b
        // pointing to c gives /a/c.
        current = link.starts_with('/') ? link : FolderOf(current) + "/" + link;
    }
    throw IOError(SystemMessage("cannot follow the links of " + path, ELOOP));
}

TargetState StateOfTarget(const std::string& path) {
    struct stat st;
    // stat follows links, so a dangling link counts as Absent.
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? TargetState::Absent : TargetState::Unknown;
    if (!S_ISREG(st.st_mode))
        return TargetState::NotAFile;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0)
        return TargetState::ReadOnly;
    return TargetState::Writable;
}

bool IsTempFileName(std::string_view name) {
    // At least one byte must precede the suffix, so the shortest accepted name has 27 bytes.
    if (name.size() <= kSuffixBytes || !name.ends_with(kEnd))
        return false;
    const std::string_view suffix = name.substr(name.size() - kSuffixBytes);
    if (!suffix.starts_with(kMark))
        return false;
    for (char c : suffix.substr(kMark.size(), kHexDigits)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// The result is a view into `name` and may be only the beginning of a long target's name; it is
// empty for other names.
std::string_view TempFileTargetStart(std::string_view name) {
    return IsTempFileName(name) ? name.substr(0, name.size() - kSuffixBytes) : std::string_view();
}

} // namespace platform
