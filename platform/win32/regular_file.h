// Opening a file to read it, without ever waiting on something that is not a file. Opening a
// named pipe for reading blocks until a writer comes (for ever, when none does), and a device
// can block or answer without end; the open here does not wait, and refuses all but regular
// files before a byte is read. Header-only: the EXIF summary reader links the standard library
// only.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// OpenRegularFile's result for a pipe, a device or a socket (nothing is left open).
inline constexpr int kNotRegularFile = -2;
inline constexpr const char kNotRegularFileText[] =
    "not a regular file (a pipe, a device or a socket)";

// A descriptor open for reading (close-on-exec) on the regular file `name`, with its status in
// `st`; -1 with errno set when it cannot be opened (EISDIR for a folder), kNotRegularFile when it
// is another kind of file.
inline int OpenRegularFile(const char* name, struct stat& st) {
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (!S_ISDIR(st.st_mode))
            return kNotRegularFile;
        errno = EISDIR;
        return -1;
    }
    // O_NONBLOCK stays set: reads, writes and locks of a regular file do not look at it
    // (open(2)), so clearing it would cost every open two system calls for nothing.
    return fd;
}

} // namespace platform
