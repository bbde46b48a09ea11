// The EXIF summary of a JPEG file as display-ready text.
//
// Threads: an object is used by one thread at a time; objects on different threads may parse at
// the same time. Nothing here throws except std::bad_alloc from the texts; nothing is left for
// the caller to free.
#pragma once

#include "../orvo_export.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct tag_ExifInfo;

class ORVO_EXPORT ExifInfo {
public:
    std::wstring m_Arpature;
    std::wstring m_ShutterSpeed;
    std::wstring m_Camera;
    std::wstring m_flash;
    std::wstring m_FocalLength;
    std::wstring m_IsoSpeed;
    int32_t m_Orientation = 0;
    std::wstring m_date;
    std::wstring m_Comments;
    // Beside the summary: the camera maker, and the size of the JPEG frame (0 when the file
    // gives none, as a block given to ParseExifBlock does).
    std::wstring m_Make;
    int32_t m_Width = 0;
    int32_t m_Height = 0;

    // Empties every field, then fills them from the file; false when the file cannot be read or
    // its JPEG sections end before the start of scan.
    bool ParseFile(const std::wstring& Filename);
    // Empties every field, then fills them from an EXIF block that another reader found (in a
    // TIFF, PNG, WebP, HEIF or camera RAW file): `size` bytes at `data`, starting with the TIFF
    // header, as an APP1 "Exif" segment holds them after its six bytes "Exif\0\0". False when
    // the block's header or first directory cannot be read (GetLastReaderError says why); the
    // fields then hold what the block gave before its fault.
    bool ParseExifBlock(const unsigned char* data, size_t size);

    // Reading as cameras and phones write (false by default: the strict rules, Cexif's
    // ReadAsCamerasWrite has the list): the ISO speed as stored, any number of fill bytes before
    // a marker, no limit on the number of sections, IFD0 read where the block says, an entry of
    // an unknown type skipped, and a link past the block passed over. Kept across ParseFile calls.
    void SetReadAsCamerasWrite(bool on);
    bool GetReadAsCamerasWrite() const;
    // Where the reader prints its two notices ("too many padding unsigned chars", "No image in
    // jpeg!"): standard output by default; null for nowhere. Kept across ParseFile calls; the
    // stream stays the caller's.
    void SetMessageStream(FILE* stream);

    // Why the last ParseFile returned false; None after a success or before any call.
    enum class Failure {
        None,
        System,  // the file could not be opened or read: GetLastSystemError says why
        NotJpeg, // empty, or not starting with a JPEG start-of-image marker
        Damaged, // a JPEG file whose sections are damaged or end before the start of scan
    };
    Failure GetLastFailure() const;
    // The system's reason ("No such file or directory"); empty when the system did not fail.
    std::wstring GetLastSystemError() const;
    // The reader's message otherwise: its failure text ("Premature end of file?") or its
    // scanner's ("No image in jpeg!", Cexif::kNotJpeg).
    std::wstring GetLastReaderError() const;

private:
    // Fills the fields from the reader's record.
    void TakeRecord(const tag_ExifInfo& info);
    // Every field and failure back to a new object's, the settings kept.
    void Reset();

    bool m_ReadAsCamerasWrite = false;
    FILE* m_MessageStream = stdout;
    Failure m_LastFailure = Failure::None;
    std::string m_LastSystemError;
    std::string m_LastReaderError;
};
