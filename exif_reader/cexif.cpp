// The reader's life cycle, its failure text and the byte-order readers of the EXIF block.
#include "exif_reader/exif.h"

#include <cstdlib>
#include <cstring>

Cexif::Cexif(tag_ExifInfo* info)
    : Info(info != nullptr ? info : new tag_ExifInfo{}), LastError{}, ExifPixelWidth(0),
      BigEndian(0), Sections{}, SectionCount(0), OwnsInfo(info == nullptr) {}

Cexif::~Cexif() {
    // Every entry, counted or not: a section cut short by the end of the file keeps its copy in
    // the entry past the count.
    for (SectionEntry& entry : Sections)
        std::free(entry.Bytes);
    if (OwnsInfo)
        delete Info;
}

void Cexif::SetError(const char* text) {
    std::strncpy(LastError, text, sizeof LastError - 1);
    LastError[sizeof LastError - 1] = '\0';
}

static uint32_t Byte(const void* p, int i) {
    return static_cast<const unsigned char*>(p)[i];
}

int32_t Cexif::Get16m(const void* Short) const {
    return static_cast<int32_t>(Byte(Short, 0) << 8 | Byte(Short, 1));
}

int32_t Cexif::Get16u(const void* Short) const {
    if (BigEndian)
        return static_cast<int32_t>(Byte(Short, 0) << 8 | Byte(Short, 1));
    return static_cast<int32_t>(Byte(Short, 1) << 8 | Byte(Short, 0));
}

uint32_t Cexif::Get32u(const void* Long) const {
    if (BigEndian)
        return Byte(Long, 0) << 24 | Byte(Long, 1) << 16 | Byte(Long, 2) << 8 | Byte(Long, 3);
    return Byte(Long, 3) << 24 | Byte(Long, 2) << 16 | Byte(Long, 1) << 8 | Byte(Long, 0);
}

int32_t Cexif::Get32s(const void* Long) const {
    return static_cast<int32_t>(Get32u(Long));
}
