/*
 * Wraps the system's file calls for wide paths and reports their failures as IOError with the
 * system's reason. Operations that change or flush a file convert its path with SystemName, which
 * throws rather than let them act on a different name. ReplaceFile combines the steps: flush the
 * new file, give it the target's mode and owner, rename it over the target, flush the folder.
 */
#include "platform/win32/file_ops.h"

#include "platform/win32/code_page.h"
#include "platform/win32/errors.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

[[noreturn]] void RaiseIO(const std::string& what, int errnum) {
    throw IOError(SystemMessage(what, errnum));
}

void SyncPath(const std::string& path, int open_flags, const std::string& what) {
    const int fd = ::open(path.c_str(), open_flags | O_CLOEXEC);
    if (fd < 0)
        RaiseIO(what, errno);
    const int rc = ::fsync(fd);
    // Saved before close, which may change errno.
    const int err = errno;
    ::close(fd);
    // Some file systems cannot sync a folder; that is not a failure of the file.
    if (rc != 0 && err != EINVAL && err != EROFS)
        RaiseIO(what, err);
}

} // namespace

std::string SystemName(const std::wstring& path) {
    std::optional<std::string> name = WideToName(path);
    if (!name)
        throw IOError("the file name " + WideToAnsi(path) +
                      " has no exact form in the system's names (a lone surrogate)");
    return std::move(*name);
}

bool FileExists(const std::wstring& path) {
    const std::optional<std::string> name = WideToName(path);
    struct stat st;
    // A name with no exact form counts as absent, and so does a path that stat fails on for
    // another reason, such as a folder that may not be searched.
    return name && ::stat(name->c_str(), &st) == 0;
}

void DeleteFile(const std::wstring& path) {
    const std::string name = SystemName(path);
    if (::unlink(name.c_str()) != 0)
        RaiseIO("cannot delete " + name, errno);
}

void RenameFile(const std::wstring& from, const std::wstring& to) {
    const std::string a = SystemName(from), b = SystemName(to);
    if (::rename(a.c_str(), b.c_str()) != 0)
        RaiseIO("cannot rename " + a + " to " + b, errno);
}

void SyncFile(const std::wstring& path) {
    const std::string name = SystemName(path);
    SyncPath(name, O_RDONLY, "cannot flush " + name);
}

std::string FolderOf(const std::string& path) {
    // "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".", the current folder.
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void SyncParentFolder(const std::wstring& path) {
    const std::string folder = FolderOf(SystemName(path));
    SyncPath(folder, O_RDONLY | O_DIRECTORY, "cannot flush folder " + folder);
}

void ReplaceFile(const std::wstring& replacement, const std::wstring& target) {
    const std::string from = SystemName(replacement), to = SystemName(target);
    // Flushed before the rename, or a crash could leave the target's name on a file whose content
    // never reached the disk.
    SyncFile(replacement);
    struct stat st;
    if (::stat(to.c_str(), &st) == 0) {
        // The mask drops the file type bits: 0100644 becomes 0644.
        if (::chmod(from.c_str(), st.st_mode & 07777) != 0)
            RaiseIO("cannot set the permissions of " + from, errno);
        // Only a privileged process may give a file away; otherwise the owner stays ours.
        if (::chown(from.c_str(), st.st_uid, st.st_gid) != 0 && errno != EPERM)
            RaiseIO("cannot set the owner of " + from, errno);
    }
    if (::rename(from.c_str(), to.c_str()) != 0)
        RaiseIO("cannot replace " + to + " with " + from, errno);
    // The rename has to reach the disk too; if this throws, the target already has the new
    // content.
    SyncParentFolder(target);
}

} // namespace platform
