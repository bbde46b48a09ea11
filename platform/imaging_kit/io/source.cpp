/*
 * Gives the kit one way to read bytes, whether they come from a regular file or from memory that
 * the caller owns. The open calls check their arguments and return a heap object as the handle,
 * which stays valid until the close call deletes it. Each source carries its own current position
 * and takes no lock, so two users of one handle move each other's position. Load turns either kind
 * into one contiguous span: memory is viewed in place, while a file is copied into storage that
 * the SourceBytes object owns.
 */
#include "platform/imaging_kit/io/source.h"

#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/rgb_image.h"
#include "platform/win32/global_memory.h"
#include "platform/win32/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file read through a buffer of its own, so that the small reads of header parsers and
// libraries cost no system call each.
class FileSource final : public IS3Source {
public:
    // Takes ownership of the descriptor, which the destructor closes. The size is the one measured
    // at opening; Seek and Size go by it even if the file changes later.
    FileSource(int fd, int64_t size) : fd_(fd), size_(size) {}
    ~FileSource() override { ::close(fd_); }

    size_t Read(void* buffer, size_t bytes) override {
        auto* out = static_cast<uint8_t*>(buffer);
        size_t done = 0;
        // One pass may not be enough: with 4 unread bytes in the buffer, a request for 10 copies
        // 4, refills, then copies 6. The loop ends early only when a read gives nothing more, and
        // the count so far is returned.
        while (done < bytes) {
            if (begin_ == end_) {
                // A large read goes straight to the caller's memory.
                if (bytes - done >= sizeof(buffer_)) {
                    const ssize_t n = ReadAt(out + done, bytes - done, pos_);
                    if (n <= 0)
                        break;
                    pos_ += n;
                    done += static_cast<size_t>(n);
                    continue;
                }
                if (!Fill())
                    break;
            }
            const size_t n = std::min(bytes - done, end_ - begin_);
            std::memcpy(out + done, buffer_ + begin_, n);
            begin_ += n;
            pos_ += static_cast<int64_t>(n);
            done += n;
        }
        return done;
    }

    bool Seek(int64_t position) override {
        if (position < 0 || position > size_)
            return false;
        // Keep the buffer when the new position falls inside it.
        const int64_t buffer_start = pos_ - static_cast<int64_t>(begin_);
        if (position >= buffer_start && position <= buffer_start + static_cast<int64_t>(end_)) {
            begin_ = static_cast<size_t>(position - buffer_start);
        } else {
            begin_ = end_ = 0;
        }
        pos_ = position;
        return true;
    }

    int64_t Tell() const override { return pos_; }
    int64_t Size() const override { return size_; }

private:
    // pread takes the offset as an argument and leaves the descriptor's own offset alone, so pos_
    // is the only position to maintain. A call interrupted by a signal is repeated, not reported.
    ssize_t ReadAt(uint8_t* out, size_t bytes, int64_t at) {
        for (;;) {
            const ssize_t n = ::pread(fd_, out, bytes, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR)
                continue;
            // Only a negative result marks the source failed; 0 is the plain end of the data.
            // Callers of Read see a short count in both cases and need the flag to tell them
            // apart.
            if (n < 0) {
                failed = true;
                kit::NoteSystemError(errno);
            }
            return n;
        }
    }

    // Overwrites the buffer from its start, so it may run only when no unread bytes are left. The
    // indices change only after a successful read.
    bool Fill() {
        const ssize_t n = ReadAt(buffer_, sizeof(buffer_), pos_);
        if (n <= 0)
            return false;
        begin_ = 0;
        end_ = static_cast<size_t>(n);
        return true;
    }

    int fd_;
    int64_t size_;
    int64_t pos_ = 0;
    // The unread bytes are buffer_[begin_] up to, but not including, buffer_[end_]; equal indices
    // mean that there are none.
    size_t begin_ = 0, end_ = 0;
    uint8_t buffer_[64 * 1024];
};

class MemorySource final : public IS3Source {
public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t Read(void* buffer, size_t bytes) override {
        // pos_ never passes size_, because Seek checks it and Read advances by n at most, so the
        // subtraction cannot wrap. At position 8 of 10, a request for 5 gives 2.
        const size_t n = std::min(bytes, size_ - pos_);
        if (n > 0)
            std::memcpy(buffer, data_ + pos_, n);
        pos_ += n;
        return n;
    }
    bool Seek(int64_t position) override {
        // A position equal to the size is allowed; the next read then returns 0.
        if (position < 0 || static_cast<uint64_t>(position) > size_)
            return false;
        pos_ = static_cast<size_t>(position);
        return true;
    }
    int64_t Tell() const override { return static_cast<int64_t>(pos_); }
    int64_t Size() const override { return static_cast<int64_t>(size_); }
    std::span<const uint8_t> InMemory() const override { return {data_, size_}; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace

namespace kit::io {

std::unique_ptr<IS3Source> NewMemorySource(std::span<const uint8_t> bytes) {
    return std::make_unique<MemorySource>(bytes.data(), bytes.size());
}

// For a source that is not in memory, this moves its position: to the start, then past the bytes
// read. The earlier position is not restored.
uint32_t SourceBytes::Load(IS3Source& source, uint64_t limit) {
    view_ = source.InMemory();
    // An empty span can mean "not in memory" or "no content"; the size tells which, so an empty
    // file succeeds here without an allocation.
    if (!view_.empty() || source.Size() == 0) {
        view_ = view_.first(std::min<uint64_t>(view_.size(), limit));
        return IS3_ERR_OK;
    }
    if (source.Size() < 0)
        return IS3_ERR_READ;
    const uint64_t size = std::min(static_cast<uint64_t>(source.Size()), limit);
    if (size > SIZE_MAX / 2)
        return IS3_ERR_TOO_LARGE;
    const auto bytes = static_cast<size_t>(size);
    // The nothrow form turns a failed allocation into an error code instead of an exception.
    storage_.reset(new (std::nothrow) uint8_t[bytes]);
    if (!storage_)
        return IS3_ERR_OUT_OF_MEMORY;
    AdviseHugePages(storage_.get(), bytes);
    // A short read is an error, for instance when the file shrank after it was opened. view_ is
    // set only after this check, so a failure leaves it empty.
    if (!source.Seek(0) || source.Read(storage_.get(), bytes) != bytes)
        return IS3_ERR_READ;
    view_ = {storage_.get(), bytes};
    return IS3_ERR_OK;
}

} // namespace kit::io

extern "C" HISSRC _IS3OpenFileSource(const char* filename) {
    if (!kit::BeginCall())
        return nullptr;
    if (filename == nullptr) {
        kit::Fail(IS3_ERR_BAD_ARGUMENT);
        return nullptr;
    }
    struct stat st;
    const int fd = platform::OpenRegularFile(filename, st);
    if (fd < 0) {
        // Two results count as "not a file": the helper's own code and the system's EISDIR. Only
        // the second has an errno worth noting, so the first notes a text instead.
        const bool not_a_file = fd == platform::kNotRegularFile || errno == EISDIR;
        if (fd == platform::kNotRegularFile)
            kit::NoteMessage(platform::kNotRegularFileText);
        else
            kit::NoteSystemError(errno);
        kit::Fail(not_a_file ? IS3_ERR_NOT_A_FILE : IS3_ERR_OPEN);
        return nullptr;
    }
    // No FileSource owns the descriptor yet, so this path and the failed allocation below must
    // close it themselves.
    if (static_cast<uint64_t>(st.st_size) > kit::MaxFileBytes()) {
        ::close(fd);
        kit::Fail(IS3_ERR_TOO_LARGE);
        return nullptr;
    }
    auto* source = new (std::nothrow) FileSource(fd, st.st_size);
    if (source == nullptr) {
        ::close(fd);
        kit::Fail(IS3_ERR_OUT_OF_MEMORY);
    }
    return source;
}

extern "C" HISSRC _IS3OpenMemorySource(const void* data, size_t size) {
    if (!kit::BeginCall())
        return nullptr;
    if (data == nullptr && size != 0) {
        kit::Fail(IS3_ERR_BAD_ARGUMENT);
        return nullptr;
    }
    // Null data with size 0 is a valid empty source. It points at this static byte, so the source
    // never holds a null pointer.
    static const uint8_t empty = 0;
    auto* source = new (std::nothrow)
        MemorySource(data != nullptr ? static_cast<const uint8_t*>(data) : &empty, size);
    if (source == nullptr)
        kit::Fail(IS3_ERR_OUT_OF_MEMORY);
    return source;
}

// Released whatever the kit's count, so that no handle leaks past the last exit.
extern "C" int _IS3CloseSource(HISSRC source) {
    // Closing null fails either way; BeginCall decides whether the error is a bad argument or a
    // kit that is not initialised.
    if (source == nullptr)
        return kit::BeginCall() ? kit::Fail(IS3_ERR_BAD_ARGUMENT) : 0;
    kit::SetLastError(IS3_ERR_OK);
    delete source;
    return 1;
}
