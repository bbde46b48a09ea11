// The EXIF summary of a JPEG file as display-ready text.
#pragma once

#include <cstdint>
#include <string>

class ExifInfo {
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

    bool ParseFile(const std::wstring& Filename);
};
