// An exclusive advisory lock (flock) on the file a name refers to, held while the file is read
// and replaced, so that two turns of one photo from two threads or processes run one after the
// other: the second waits, and when the name was replaced meanwhile it locks the new file.
#pragma once

#include "../../orvo_export.h"

#include <cstdint>
#include <string>

namespace platform {

class ORVO_EXPORT ReplaceLock {
public:
    // Raises IOError naming the file and the system's reason (no such file, not a regular file).
    explicit ReplaceLock(const std::string& path);
    ~ReplaceLock();
    ReplaceLock(const ReplaceLock&) = delete;
    ReplaceLock& operator=(const ReplaceLock&) = delete;

    // The file's count of names (hard links), read under the lock.
    uint64_t Links() const { return links_; }

private:
    int fd_ = -1;
    uint64_t links_ = 0;
};

} // namespace platform
