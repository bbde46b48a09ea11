// The reader's life cycle and its failure text.
#include "exif_reader/exif.h"

#include <cstdlib>
#include <cstring>

Cexif::Cexif(tag_ExifInfo* info)
    : Info(info != nullptr ? info : new tag_ExifInfo{}), ExifPixelWidth(0),
      BigEndian(0), Sections{}, SectionCount(0), OwnsInfo(info == nullptr), LastNotice(nullptr),
      MessageStream(stdout), ReadAsCamerasWrite(false) {
    LastError[0] = '\0'; // an empty text: the bytes after its end are never read
}

Cexif::~Cexif() {
    // Every entry, counted or not: a section cut short by the end of the file keeps its copy in
    // the entry past the count.
    for (SectionEntry& entry : Sections)
        if (entry.Bytes != nullptr)
            std::free(entry.Bytes);
    for (SectionEntry& entry : MoreSections)
        std::free(entry.Bytes);
    if (OwnsInfo)
        delete Info;
}

void Cexif::SetError(const char* text) {
    std::strncpy(LastError, text, sizeof LastError - 1);
    LastError[sizeof LastError - 1] = '\0';
}
