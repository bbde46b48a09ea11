// Which tags of a picture's first directory go with its metadata into another file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace kit::metadata {

// Tags that describe how the source file stored its pixels, or that point to what the writers
// make themselves (TIFF 6.0, EXIF 2.3 4.6.3 and 4.6.4): copied into another file they would
// describe pixels that are not there.
constexpr uint16_t kStorageTags[] = {
    0x00FE, 0x00FF, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x0107, 0x0108, 0x0109,
    0x010A, 0x0111, 0x0115, 0x0116, 0x0117, 0x0118, 0x0119, 0x011C, 0x013D, 0x0140,
    0x0142, 0x0143, 0x0144, 0x0145, 0x014A, 0x0152, 0x0153, 0x0154, 0x0155, 0x0201,
    0x0202, 0x0211, 0x0212, 0x0213, 0x0214, 0x02BC, 0x83BB, 0x8649, 0x8773, 0xA005,
};

// DNG's tags (DNG 1.6, from DNGVersion on) make a reader take any TIFF file for a DNG.
constexpr uint16_t kFirstDngTag = 0xC612;

// A tag of the first directory that is carried as the source has it. The orientation and the
// pointers to the sub-directories are carried too, made true for the new file.
inline bool IsCarriedFirstDirectoryTag(uint16_t tag) {
    return tag < kFirstDngTag && std::find(std::begin(kStorageTags), std::end(kStorageTags), tag) ==
                                     std::end(kStorageTags);
}

} // namespace kit::metadata
