#include "platform/imaging_kit/io/dest.h"

#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/win32/code_page.h"
#include "platform/win32/errors.h"
#include "platform/win32/file_ops.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Writes go to "<target>.<random>.tmp" in the target's folder; only a complete file, flushed to
// disk, is renamed over the target, so a failed save never costs the old file.
class FileDest final : public IS3Dest {
public:
    FileDest(int fd, std::string temp, std::string target)
        : fd_(fd), temp_(std::move(temp)), target_(std::move(target)) {}

    ~FileDest() override {
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(temp_.c_str());
        }
    }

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
            std::memcpy(buffer_.data() + buffered_, in, bytes);
            buffered_ += bytes;
            pos_ += bytes;
        }
        size_ = std::max(size_, pos_);
        return true;
    }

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
        bool ok = Flush() && !failed && ::fsync(fd_) == 0;
        ok = (::close(fd_) == 0) && ok;
        fd_ = -1;
        if (ok) {
            try {
                platform::ReplaceFile(platform::AnsiToWide(temp_), platform::AnsiToWide(target_));
                return true;
            } catch (const platform::Error&) {
                ok = false;
            }
        }
        ::unlink(temp_.c_str());
        return false;
    }

private:
    static constexpr size_t kBufferSize = 256 * 1024;

    bool WriteAt(const uint8_t* data, size_t bytes, uint64_t at) {
        while (bytes > 0) {
            const ssize_t n = ::pwrite(fd_, data, bytes, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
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
        const bool ok = WriteAt(buffer_.data(), buffered_, pos_ - buffered_);
        buffered_ = 0;
        return ok;
    }

    int fd_;
    std::string temp_, target_;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kBufferSize);
    size_t buffered_ = 0;
    uint64_t pos_ = 0, size_ = 0;
};

class MemoryDest final : public IS3Dest {
public:
    bool Write(const void* data, size_t bytes) override {
        if (failed)
            return false;
        try {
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

std::string TempNameBeside(const std::string& target) {
    static std::atomic<uint32_t> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    char suffix[40];
    std::snprintf(suffix, sizeof(suffix), ".%08x%04x.tmp", static_cast<unsigned>(random()),
                  static_cast<unsigned>(counter.fetch_add(1) & 0xffff));
    return target + suffix;
}

} // namespace

extern "C" HISDEST _IS3OpenFileDest(const char* filename, int append) {
    if (!kit::BeginCall())
        return nullptr;
    if (filename == nullptr || *filename == '\0' || append != 0) {
        kit::Fail(IS3_ERR_BAD_ARGUMENT);
        return nullptr;
    }
    const std::string target = filename;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string temp = TempNameBeside(target);
        // O_EXCL: never write through a name someone else made; the umask applies to 0666.
        // Read as well: writers that go back (TIFF) may read what they wrote.
        const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        try {
            return new FileDest(fd, temp, target);
        } catch (const std::bad_alloc&) {
            ::close(fd);
            ::unlink(temp.c_str());
            kit::Fail(IS3_ERR_OUT_OF_MEMORY);
            return nullptr;
        }
    }
    kit::Fail(IS3_ERR_OPEN);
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
    auto* memory = dynamic_cast<MemoryDest*>(dest);
    if (memory == nullptr || data == nullptr || size == nullptr)
        return kit::Fail(IS3_ERR_BAD_ARGUMENT);
    *data = memory->bytes().data();
    *size = memory->bytes().size();
    return 1;
}

extern "C" int _IS3CloseDest(HISDEST dest) {
    if (!kit::BeginCall())
        return 0;
    if (dest == nullptr)
        return kit::Fail(IS3_ERR_BAD_ARGUMENT);
    const bool complete = dest->Finish();
    delete dest;
    return complete ? 1 : kit::Fail(IS3_ERR_WRITE);
}
