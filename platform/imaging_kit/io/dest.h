// Kit destinations: a file written through a temporary file beside it, or bytes in memory.
// Writers that must go back (TIFF directories) seek and read as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct IS3Metadata;

struct IS3Dest {
    virtual ~IS3Dest() = default;
    // Writes at the current position; false on a failure, which also marks the destination
    // failed.
    virtual bool Write(const void* data, size_t bytes) = 0;
    virtual bool Seek(uint64_t position) = 0;
    virtual uint64_t Tell() const = 0;
    virtual uint64_t Size() const = 0;
    // Reads back what was written; returns the count read.
    virtual size_t ReadAt(void* buffer, size_t bytes, uint64_t position) = 0;
    // Completes the destination; false when anything failed, in which case a file destination
    // leaves no trace and the old file as it was.
    virtual bool Finish() = 0;

    // A writer that gives up marks the destination, so that closing does not complete it.
    void MarkFailed() { failed = true; }
    bool failed = false;

    // What the next write carries beside its pixels (_IS3SetDestICCProfile, _IS3SetDestMetadata).
    std::vector<uint8_t> icc;
    std::shared_ptr<const IS3Metadata> metadata;
    uint32_t orientation = 1;
};

namespace kit::io {

// A writer's refusal: marks the destination failed (when there is one), so that closing it
// leaves the old file, sets `code` as the last error and returns 0.
int FailWriting(IS3Dest* dest, uint32_t code);

// A destination that collects the bytes in memory.
std::unique_ptr<IS3Dest> NewMemoryDest();
// What a memory destination holds.
const std::vector<uint8_t>& MemoryDestBytes(const IS3Dest& dest);

} // namespace kit::io
