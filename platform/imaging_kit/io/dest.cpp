#include "platform/imaging_kit/io/dest.h"

#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/win32/code_page.h"
#include "platform/win32/errors.h"
#include "platform/win32/file_ops.h"
#include "platform/win32/temp_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Writes go to an exclusive temporary file in the target's folder; only a complete file, flushed
// to disk, is renamed over the target, so a failed save never costs the old file. The target is
// the end of a chain of symbolic links, so that the links stay links. Where the folder lets no
// file be made but the target may be written, the target itself is written, from its start, and
// cut to the written size once complete (a failed save then leaves it damaged, as any in-place
// write would).
class FileDest final : public IS3Dest {
public:
    FileDest(platform::TempFile temp, std::string target)
        : temp_(std::move(temp)), fd_(temp_->fd()), target_(std::move(target)) {}
    FileDest(int in_place, std::string target) : fd_(in_place), target_(std::move(target)) {}
    ~FileDest() override {
        if (!temp_ && fd_ >= 0)
            ::close(fd_);
    }
    FileDest(const FileDest&) = delete;
    FileDest& operator=(const FileDest&) = delete;

    // A block of 256 KiB or more bypasses the buffer, once what is waiting there has gone out.
    // Smaller ones are gathered: with 200000 bytes waiting, a write of 100000 would pass 262144,
    // so the 200000 are flushed first and the buffer then holds 100000.
    bool Write(const void* data, size_t bytes) override {
        if (failed)
            return false;
        const auto* in = static_cast<const uint8_t*>(data);
        if (bytes >= kBufferSize) {
            if (!Flush() || !WriteAt(in, bytes, pos_))
                return false;
            pos_ += bytes;
        } else {
            if (buffered_ + bytes > kBufferSize && !Flush())
                return false;
            std::memcpy(buffer_.get() + buffered_, in, bytes);
            buffered_ += bytes;
            pos_ += bytes;
        }
        // Overwriting earlier bytes after a seek back must not shrink the size, so the furthest
        // end reached is kept.
        size_ = std::max(size_, pos_);
        return true;
    }

    // The buffer has no offset of its own and is placed by counting back from pos_, so it must be
    // empty before pos_ jumps.
    bool Seek(uint64_t position) override {
        if (!Flush())
            return false;
        pos_ = position;
        return true;
    }
    uint64_t Tell() const override { return pos_; }
    uint64_t Size() const override { return size_; }

    size_t ReadAt(void* buffer, size_t bytes, uint64_t position) override {
        if (!Flush())
            return 0;
        const ssize_t n = ::pread(fd_, buffer, bytes, static_cast<off_t>(position));
        return n > 0 ? static_cast<size_t>(n) : 0;
    }

    bool Finish() override {
        bool ok = Flush() && !failed;
        if (ok && !temp_ && ::ftruncate(fd_, static_cast<off_t>(size_)) != 0) {
            kit::NoteSystemError(errno);
            ok = false;
        }
        if (ok && ::fsync(fd_) != 0) {
            kit::NoteSystemError(errno);
            ok = false;
        }
        if (!temp_) {
            ok = ::close(std::exchange(fd_, -1)) == 0 && ok;
            return ok;
        }
        ok = temp_->Close() && ok;
        if (!ok)
            return false;
        try {
            platform::ReplaceFile(platform::NameToWide(temp_->path()),
                                  platform::NameToWide(target_));
        } catch (const platform::Error& e) {
            kit::NoteMessage(e.what());
            return false;
        }
        temp_->Release();
        return true;
    }

private:
    static constexpr size_t kBufferSize = 256 * 1024;

    bool WriteAt(const uint8_t* data, size_t bytes, uint64_t at) {
        while (bytes > 0) {
            const ssize_t n = ::pwrite(fd_, data, bytes, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                kit::NoteSystemError(n < 0 ? errno : ENOSPC);
                failed = true;
                return false;
            }
            data += n;
            bytes -= static_cast<size_t>(n);
            at += static_cast<uint64_t>(n);
        }
        return true;
    }

    bool Flush() {
        if (failed)
            return false;
        if (buffered_ == 0)
            return true;
        const bool ok = WriteAt(buffer_.get(), buffered_, pos_ - buffered_);
        // Emptied even when the write failed; WriteAt has set failed by then, so Finish cannot
        // complete a file that lacks these bytes.
        buffered_ = 0;
        return ok;
    }

    // Removed on every way out but a completed replace; none when the target is written in place.
    std::optional<platform::TempFile> temp_;
    int fd_;
    std::string target_;
    // Not zeroed: only the bytes written into it are ever read.
    std::unique_ptr<uint8_t[]> buffer_ = std::make_unique_for_overwrite<uint8_t[]>(kBufferSize);
    size_t buffered_ = 0;
    uint64_t pos_ = 0, size_ = 0;
};

class MemoryDest final : public IS3Dest {
public:
    bool Write(const void* data, size_t bytes) override {
        if (failed)
            return false;
        try {
            // Only a write past the end grows the vector, and resize fills any gap with zeros: 10
            // bytes, a seek to 15 and a write of 5 give 20 bytes, of which 10 to 14 are zero.
            if (pos_ + bytes > bytes_.size())
                bytes_.resize(pos_ + bytes);
        } catch (const std::bad_alloc&) {
            failed = true;
            return false;
        }
        if (bytes > 0)
            std::memcpy(bytes_.data() + pos_, data, bytes);
        pos_ += bytes;
        return true;
    }
    bool Seek(uint64_t position) override {
        if (position > SIZE_MAX)
            return false;
        pos_ = static_cast<size_t>(position);
        return true;
    }
    uint64_t Tell() const override { return pos_; }
    uint64_t Size() const override { return bytes_.size(); }
    size_t ReadAt(void* buffer, size_t bytes, uint64_t position) override {
        if (position >= bytes_.size())
            return 0;
        const size_t n = std::min(bytes, bytes_.size() - static_cast<size_t>(position));
        std::memcpy(buffer, bytes_.data() + position, n);
        return n;
    }
    bool Finish() override { return !failed; }

    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
};

// Why a file destination cannot replace what is under `target`, or IS3_ERR_OK when nothing is
// there yet or a regular file the user may write.
uint32_t WhyNotReplaceable(const std::string& target) {
    switch (platform::StateOfTarget(target)) {
    case platform::TargetState::Absent:
    case platform::TargetState::Writable:
        return IS3_ERR_OK;
    case platform::TargetState::ReadOnly:
        return IS3_ERR_READ_ONLY;
    case platform::TargetState::NotAFile:
        return IS3_ERR_NOT_A_FILE;
    case platform::TargetState::Unknown:
        break;
    }
    return IS3_ERR_OPEN;
}

// True when the target's folder lets this process make no file in it (no write or search
// permission): a temporary file cannot be made there.
bool IsFolderClosed(const std::string& target) {
    return ::access(platform::FolderOf(target).c_str(), W_OK | X_OK) != 0 && errno == EACCES;
}

// The target open for writing in place, or -1 when it is no regular file this process may write.
int OpenInPlace(const std::string& target) {
    const int fd = ::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

namespace kit::io {

std::unique_ptr<IS3Dest> NewMemoryDest() {
    return std::make_unique<MemoryDest>();
}

// The cast throws std::bad_cast for a file destination. The reference is valid only while `dest`
// lives.
const std::vector<uint8_t>& MemoryDestBytes(const IS3Dest& dest) {
    return dynamic_cast<const MemoryDest&>(dest).bytes();
}

} // namespace kit::io

extern "C" HISDEST _IS3OpenFileDest(const char* filename, int append) {
    if (!kit::BeginCall())
        return nullptr;
    if (filename == nullptr || *filename == '\0' || append != 0) {
        kit::Fail(IS3_ERR_BAD_ARGUMENT);
        return nullptr;
    }
    try {
        std::string target = platform::LinkTarget(filename);
        if (const uint32_t error = WhyNotReplaceable(target)) {
            kit::Fail(error);
            return nullptr;
        }
        if (IsFolderClosed(target)) {
            if (const int fd = OpenInPlace(target); fd >= 0) {
                auto* dest = new (std::nothrow) FileDest(fd, std::move(target));
                if (dest == nullptr) {
                    ::close(fd);
                    kit::Fail(IS3_ERR_OUT_OF_MEMORY);
                }
                return dest;
            }
        }
        platform::TempFile temp = platform::TempFile::CreateBeside(target);
        return new FileDest(std::move(temp), std::move(target));
    } catch (const platform::Error& e) {
        kit::NoteMessage(e.what());
        kit::Fail(IS3_ERR_OPEN);
    } catch (const std::bad_alloc&) {
        kit::Fail(IS3_ERR_OUT_OF_MEMORY);
    }
    return nullptr;
}

extern "C" HISDEST _IS3OpenMemoryDest(void) {
    if (!kit::BeginCall())
        return nullptr;
    auto* dest = new (std::nothrow) MemoryDest;
    if (dest == nullptr)
        kit::Fail(IS3_ERR_OUT_OF_MEMORY);
    return dest;
}

extern "C" int _IS3GetMemoryDestData(HISDEST dest, const void** data, size_t* size) {
    if (!kit::BeginCall())
        return 0;
    // The cast gives null for a null handle and for a file destination alike. The pointer handed
    // out is borrowed: a later write can move the bytes, and closing frees them.
    auto* memory = dynamic_cast<MemoryDest*>(dest);
    if (memory == nullptr || data == nullptr || size == nullptr)
        return kit::Fail(IS3_ERR_BAD_ARGUMENT);
    *data = memory->bytes().data();
    *size = memory->bytes().size();
    return 1;
}

// A destination is released whatever the kit's count, so that no handle leaks; after the last
// exit it is not completed, and a file destination leaves the old file as it was.
extern "C" int _IS3CloseDest(HISDEST dest) {
    if (dest == nullptr)
        return kit::BeginCall() ? kit::Fail(IS3_ERR_BAD_ARGUMENT) : 0;
    if (!kit::BeginCall()) {
        delete dest;
        return 0;
    }
    // The handle is gone after this call whatever the result, so a failed close cannot be tried
    // again.
    const bool complete = dest->Finish();
    delete dest;
    return complete ? 1 : kit::Fail(IS3_ERR_WRITE);
}

namespace kit::io {

int FailWriting(IS3Dest* dest, uint32_t code) {
    if (dest != nullptr)
        dest->MarkFailed();
    return Fail(code);
}

} // namespace kit::io
