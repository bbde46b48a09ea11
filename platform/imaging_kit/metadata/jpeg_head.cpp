/*
 * Builds a small JPEG in memory from the start of a source: the start marker, each marker with its
 * segment up to and including the first scan header, then an end marker. The source is read
 * strictly forward, and a cut or damaged segment ends the walk without an error.
 */
#include "platform/imaging_kit/metadata/jpeg_head.h"

#include "platform/imaging_kit/isource.h"

namespace kit::metadata {

namespace {

constexpr size_t kMaxJpegHead = 64u << 20;

} // namespace

uint32_t LoadJpegHead(IS3Source& source, std::vector<uint8_t>& head) {
    uint8_t pair[2];
    if (!source.Seek(0) || source.Read(pair, 2) != 2 || pair[0] != 0xFF || pair[1] != 0xD8)
        return IS3_ERR_BAD_DATA;
    head.assign(pair, pair + 2);
    while (head.size() < kMaxJpegHead && source.Read(pair, 2) == 2 && pair[0] == 0xFF) {
        // Fill bytes (0xFF) may come before a marker.
        while (pair[1] == 0xFF && source.Read(pair + 1, 1) == 1) {
        }
        const uint8_t marker = pair[1];
        const bool standalone = marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
        if (marker == 0xD9 || marker == 0xFF)
            break;
        head.insert(head.end(), pair, pair + 2);
        if (standalone)
            continue;
        uint8_t length_bytes[2];
        if (source.Read(length_bytes, 2) != 2)
            break;
        // The length counts its own two bytes: 00 10 gives 16, of which 14 are still to be read.
        // Below 2 it cannot be valid.
        const size_t length = size_t{length_bytes[0]} << 8 | length_bytes[1];
        if (length < 2)
            break;
        const size_t at = head.size();
        head.insert(head.end(), length_bytes, length_bytes + 2);
        head.resize(at + length);
        if (source.Read(head.data() + at + 2, length - 2) != length - 2) {
            head.resize(at);
            break;
        }
        if (marker == 0xDA)
            break;
    }
    head.push_back(0xFF);
    head.push_back(0xD9);
    // A short read alone is no error: a file that simply ends keeps the segments gathered so far.
    return source.failed ? uint32_t{IS3_ERR_READ} : uint32_t{IS3_ERR_OK};
}

} // namespace kit::metadata
