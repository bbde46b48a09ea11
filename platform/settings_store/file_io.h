// What the settings store's file reading and writing share: a descriptor closed on every path,
// and the error a failed system call raises.
#pragma once

#include "platform/win32/errors.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace settings_store {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now, so that a failure to close (a write-back error) is seen; returns errno or 0.
    int Close() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 ? 0 : errno;
    }

private:
    int fd_;
};

[[noreturn]] inline void RaiseIO(const std::string& what, int errnum) {
    throw platform::IOError(platform::SystemMessage(what, errnum));
}

} // namespace settings_store
