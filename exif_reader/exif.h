// The reader of a JPEG file's EXIF summary: the photo information record it fills and the
// reader that walks the marker sections and the TIFF directories of the APP1 "Exif" block.
//
// Nothing here throws (a failed allocation of a section copy is a failure with a message;
// constructing a reader may throw std::bad_alloc for its record). A reader frees its section
// copies, and the record when it allocated it, at destruction; a record the caller passed stays
// the caller's, and its ThumbnailData points into the reader's copies. One reader serves one
// thread; readers on different threads may work at the same time.
#pragma once

#include "../orvo_export.h"

#include <cstdint>
#include <cstdio>
#include <vector>

// Everything the reader extracts from one file. A record the reader allocates starts all zero;
// the character arrays hold NUL-terminated text in the ANSI code page.
struct tag_ExifInfo {
    char ExifVersion[5];
    char CameraMake[32];
    char CameraModel[40];
    char DateTimeOriginal[20];
    int32_t Height;
    int32_t Width;
    int32_t Orientation;
    int32_t IsColor;
    int32_t SofMarker;
    int32_t FlashFired;
    float FocalLength;
    float ExposureTime;
    float FNumber;
    float SubjectDistance;
    float SensorWidth;
    float ExposureBias;
    int32_t LightSource;
    int32_t MeteringMode;
    int32_t ExposureProgram;
    int32_t IsoSpeed;
    int32_t CompressedBitsPerPixel;
    float FocalPlaneXRes;
    float FocalPlaneYRes;
    float FocalPlaneUnit;
    float XResolution;
    float YResolution;
    float ResolutionUnit;
    float Brightness;
    char Comment[1000];
    unsigned char* ThumbnailData; // inside the EXIF section copy; valid while the reader lives
    uint32_t ThumbnailLength;
    bool HasExif;
};

// One retained marker section: a heap copy (malloc) of its length bytes and payload.
struct SectionEntry {
    unsigned char* Bytes;
    int32_t Marker;
    uint32_t Length; // the section's length field, which counts its own two bytes
};

// One pass over one JPEG file: construct, call DecodeExif once, read the record, destroy.
class ORVO_EXPORT Cexif {
public:
    static constexpr int kMaxSections = 20;

    tag_ExifInfo* Info;
    char LastError[256];
    int32_t ExifPixelWidth;
    int32_t BigEndian;
    SectionEntry Sections[kMaxSections];
    int32_t SectionCount;
    bool OwnsInfo;
    // Why the scan failed where LastError stays as it was (no start-of-image marker, too many
    // fill bytes, an end of image before the start of scan): a static text, or null. The first
    // two are these, for a caller that tells a file of another kind from a damaged JPEG file.
    // Arrays, not pointers to literals: each has one address in every translation unit.
    static constexpr char kNotJpeg[] =
        "not a JPEG file (it does not start with a JPEG start-of-image marker)";
    static constexpr char kEmptyFile[] = "the file is empty";
    const char* LastNotice;
    // Where the scanner prints its two lines (fill bytes, end of image): standard output by
    // default; another stream, or null for nowhere.
    FILE* MessageStream;
    // Reads files as cameras and phones write them, where the strict rules refuse or change what
    // they hold (false by default, the strict rules):
    // - the ISO speed as stored (the strict rule multiplies a value below 50 by 200, which turns
    //   a phone's ISO 32 into 6400);
    // - any number of fill bytes before a marker (JPEG allows them; strictly at most six);
    // - no limit of 20 sections: the sections past the table are kept in MoreSections;
    // - IFD0 read where the header's offset says, anywhere past the header (strictly, an
    //   offset of 8 to 16 is accepted and IFD0 read at 8);
    // - an entry of an unknown TIFF type (such as type 13, a directory, TIFF/EP) is skipped
    //   instead of failing its directory;
    // - a sub-directory or next-directory link past the block is skipped (its message set)
    //   instead of failing the directory that holds it, so the rest of the block is still read.
    bool ReadAsCamerasWrite;
    // With ReadAsCamerasWrite, the sections read after the table is full, in file order.
    std::vector<SectionEntry> MoreSections;

    // Fills `info`, or a zeroed record of its own (freed with the reader) when `info` is null.
    explicit Cexif(tag_ExifInfo* info = nullptr);
    ~Cexif();
    Cexif(const Cexif&) = delete;
    Cexif& operator=(const Cexif&) = delete;

    // Reads `hFile` (opened "rb", at its start) up to the start of scan; true when it is reached.
    // The stream is left open.
    bool DecodeExif(FILE* hFile);
    // `Data` is a section copy (length bytes first) of `length` bytes.
    void process_COM(const unsigned char* Data, uint32_t length);
    // `Data` is a frame header's section copy of at least 8 bytes.
    void process_SOFn(const unsigned char* Data, int32_t marker);
    // `CharBuf` is an APP1 payload of `length` bytes that starts with "Exif".
    bool process_EXIF(unsigned char* CharBuf, uint32_t length);
    // Reads the directory at `DirStart` and the directories it links to, all inside the block of
    // `ExifLength` bytes at `OffsetBase`.
    bool ProcessExifDir(unsigned char* DirStart, unsigned char* OffsetBase, uint32_t ExifLength,
                        tag_ExifInfo* pInfo);
    // The first component of a value of TIFF type `Format` (1 to 12) as a number; 0 for any
    // other format. Reads the whole component at `ValuePtr`: the caller checks that it is there.
    double ConvertAnyFormat(const void* ValuePtr, int Format) const;

    // Byte-order readers. Get16m is always big-endian; the others follow BigEndian. Inline:
    // the directory walk calls them for every field of every entry.
    int32_t Get16m(const void* Short) const {
        const auto* p = static_cast<const unsigned char*>(Short);
        return p[0] << 8 | p[1];
    }
    int32_t Get16u(const void* Short) const {
        const auto* p = static_cast<const unsigned char*>(Short);
        return BigEndian ? p[0] << 8 | p[1] : p[1] << 8 | p[0];
    }
    uint32_t Get32u(const void* Long) const {
        const auto* p = static_cast<const unsigned char*>(Long);
        if (BigEndian)
            return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
        return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    }
    int32_t Get32s(const void* Long) const { return static_cast<int32_t>(Get32u(Long)); }

    // Copies `text` (at most 255 characters) into LastError.
    void SetError(const char* text);
};
