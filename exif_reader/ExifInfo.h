// The EXIF summary of a JPEG file as display-ready text.
//
// Threads: an object is used by one thread at a time; objects on different threads may parse at
// the same time. Nothing here throws except std::bad_alloc from the texts; nothing is left for
// the caller to free.
#pragma once

#include "../orvo_export.h"

#include <cstdint>
#include <string>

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

    // Empties every field, then fills them from the file; false when the file cannot be read or
    // its JPEG sections end before the start of scan.
    bool ParseFile(const std::wstring& Filename);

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
    Failure m_LastFailure = Failure::None;
    std::string m_LastSystemError;
    std::string m_LastReaderError;
};
