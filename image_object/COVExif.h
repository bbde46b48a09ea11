// Lists a file's EXIF tags to the platform debug trace, one line per tag.
#pragma once

#include <string>

class COVExif {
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
