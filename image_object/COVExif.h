// Lists a file's EXIF tags to the platform debug trace, one line per tag, or hands them to the
// caller as data.
//
// Nothing here throws except std::bad_alloc. The object holds the kit's EXIF handle from a
// ParseFile that returned true until Close, the next ParseFile or its destruction, which
// releases a handle still held. Lines reach the trace's listeners on the calling thread. One
// object is used by one thread at a time; objects on different threads may parse at the same
// time. An object moves (construction and assignment) with its handle; the object moved from
// holds none. Copying is not allowed.
#pragma once

#include "../orvo_export.h"

#include <cstdint>
#include <string>
#include <vector>

// One EXIF tag as ParseFile lists it: "Photo ExposureTime 0x829a 1/250 s".
struct ORVO_EXPORT COVExifTag {
    std::wstring Group; // the directory: "Image", "Photo", "GPSInfo", a maker's ("Nikon3")...
    std::wstring Name;  // "ExposureTime"; the number in hexadecimal for a tag with no name
    uint16_t Tag = 0;   // the tag number: 0x829a
    std::wstring Value; // as a person reads it: "1/250 s"
};

class ORVO_EXPORT COVExif {
public:
    COVExif();
    ~COVExif();

    COVExif(COVExif&& Other) noexcept;
    COVExif& operator=(COVExif&& Other) noexcept;
    COVExif(const COVExif&) = delete;
    COVExif& operator=(const COVExif&) = delete;

    bool ParseFile(const std::wstring& Filename);
    void Close();

    // The tags of the file's EXIF data, those that ParseFile lists, to the caller and not to the
    // debug trace (whose listeners are the whole process's), with values whole rather than cut
    // to a line of 255 bytes. False, with Tags empty, when the file has no EXIF data the kit
    // reads. Holds no handle: the object's own (from ParseFile) is left as it is.
    bool ReadTags(const std::wstring& Filename, std::vector<COVExifTag>& Tags);

protected:
    void* m_Exif;
};
