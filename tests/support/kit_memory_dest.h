// The bytes a kit writer puts in a memory destination, for tests that need a file the kit wrote
// without touching the disk. The kit must be initialised.
#pragma once

#include "platform/imaging_kit/isource.h"

#include <cstdint>
#include <vector>

namespace kit_support {

struct Written {
    bool ok = false; // the writer returned nonzero
    std::vector<uint8_t> bytes;
};

// Runs `write(dest)` on a new memory destination and returns what it wrote.
template <typename Write>
Written WriteToMemory(Write&& write) {
    Written out;
    HISDEST dest = _IS3OpenMemoryDest();
    if (dest == nullptr)
        return out;
    out.ok = write(dest) != 0;
    const void* data = nullptr;
    size_t size = 0;
    if (_IS3GetMemoryDestData(dest, &data, &size) != 0 && size != 0)
        out.bytes.assign(static_cast<const uint8_t*>(data),
                         static_cast<const uint8_t*>(data) + size);
    _IS3CloseDest(dest);
    return out;
}

} // namespace kit_support
