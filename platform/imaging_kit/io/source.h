// Kit sources: a buffered file or bytes in memory, read by the readers and through the hooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

struct IS3Source {
    virtual ~IS3Source() = default;
    // Up to `bytes` bytes from the current position; fewer only at the end or on an error.
    virtual size_t Read(void* buffer, size_t bytes) = 0;
    // To an absolute position within [0, Size()]; false otherwise.
    virtual bool Seek(int64_t position) = 0;
    virtual int64_t Tell() const = 0;
    virtual int64_t Size() const = 0;
    // The whole content, when it is already in memory (a memory source); empty otherwise.
    virtual std::span<const uint8_t> InMemory() const { return {}; }
    // True after a read failed for a reason other than the end of the data.
    bool failed = false;
};

namespace kit::io {

// A source over bytes in memory that outlive it.
std::unique_ptr<IS3Source> NewMemorySource(std::span<const uint8_t> bytes);

// The content of a source, without a copy where the source is in memory.
class SourceBytes {
public:
    // Reads from the start the first `limit` bytes (all of them when the source is shorter);
    // returns IS3_ERR_OK or the error code.
    uint32_t Load(IS3Source& source, uint64_t limit = UINT64_MAX);
    std::span<const uint8_t> bytes() const { return view_; }

private:
    std::unique_ptr<uint8_t[]> storage_; // not cleared first: every byte is read over
    std::span<const uint8_t> view_;
};

} // namespace kit::io
