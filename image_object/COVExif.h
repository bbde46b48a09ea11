// Lists a file's EXIF tags to the platform debug trace, one line per tag.
//
// Nothing here throws except std::bad_alloc. The object holds the kit's EXIF handle from a
// ParseFile that returned true until Close or the next ParseFile; the destructor does not release
// it (call Close first). Lines reach the trace's listeners on the calling thread. One object is
// used by one thread at a time; objects on different threads may parse at the same time.
#pragma once

#include "../orvo_export.h"

#include <string>

class ORVO_EXPORT COVExif {
public:
    COVExif();
    ~COVExif();

    COVExif(const COVExif&) = delete;
    COVExif& operator=(const COVExif&) = delete;

    bool ParseFile(const std::wstring& Filename);
    void Close();

protected:
    void* m_Exif;
};
