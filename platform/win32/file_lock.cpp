/*
 * Holds an exclusive flock for the lifetime of one object, by opening the file, waiting for the
 * lock and then checking that the name still leads to the locked file, starting again if not.
 */
#include "platform/win32/file_lock.h"

#include "platform/win32/errors.h"
#include "platform/win32/regular_file.h"

#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

ReplaceLock::ReplaceLock(const std::string& path) {
    // A replaced name is followed to its new file; a name replaced over and over is given up.
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct stat held;
        const int fd = OpenRegularFile(path.c_str(), held);
        if (fd == kNotRegularFile)
            throw IOError(path + ": " + kNotRegularFileText);
        if (fd < 0)
            throw IOError(SystemMessage("cannot open " + path, errno));
        int rc;
        while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        struct stat named;
        // The name may be replaced during the wait for the lock; equal device and inode numbers
        // show that it was not. If the name is gone, stat fails and the next turn's open reports
        // it.
        if (rc == 0 && ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
            fd_ = fd;
            links_ = held.st_nlink;
            return;
        }
        // Saved first, because close may change errno.
        const int err = errno;
        ::close(fd);
        if (rc != 0)
            throw IOError(SystemMessage("cannot lock " + path, err));
    }
    throw IOError("cannot lock " + path + ": it is replaced again and again");
}

ReplaceLock::~ReplaceLock() {
    ::close(fd_); // releases the lock
}

} // namespace platform
