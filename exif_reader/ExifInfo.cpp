// ExifInfo::ParseFile: one reader pass over the file, its record turned into display texts.
#include "exif_reader/ExifInfo.h"
#include "exif_reader/exif.h"
#include "exif_reader/summary_text.h"
#include "platform/win32/code_page.h"
#include "platform/win32/regular_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// A stream on a regular file, or null with the reason: a named pipe or a device would make the
// read wait.
FILE* OpenForReading(const std::string& name, std::string& why_not) {
    struct stat st;
    const int fd = platform::OpenRegularFile(name.c_str(), st);
    if (fd == platform::kNotRegularFile) {
        why_not = platform::kNotRegularFileText;
        return nullptr;
    }
    FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "rb");
    if (file == nullptr) {
        why_not = std::generic_category().message(errno);
        if (fd >= 0)
            ::close(fd);
    }
    return file;
}

} // namespace

void ExifInfo::Reset() {
    ExifInfo fresh;
    fresh.m_ReadAsCamerasWrite = m_ReadAsCamerasWrite;
    fresh.m_MessageStream = m_MessageStream;
    *this = std::move(fresh);
}

bool ExifInfo::ParseFile(const std::wstring& Filename) {
    Reset();

    Cexif reader;
    reader.ReadAsCamerasWrite = m_ReadAsCamerasWrite;
    reader.MessageStream = m_MessageStream;
    // The stream reads through a buffer of ours (no file status query to size one) of 16 KB,
    // which holds most photos' sections up to the start of scan in one or two read calls; the
    // read-ahead past the start of scan stays within it. bench_exif_reader measures the choice
    // against the floor of reading each file to its scan.
    char buffer[16384];
    // A name with no exact form would name another file: nothing is opened.
    const std::optional<std::string> name = platform::WideToName(Filename);
    if (!name) {
        m_LastFailure = Failure::System;
        m_LastSystemError = "the file name has no exact form in the system's names";
        return false;
    }
    std::string why_not_opened;
    const File file(OpenForReading(*name, why_not_opened));
    if (!file) {
        m_LastFailure = Failure::System;
        m_LastSystemError = why_not_opened;
        return false;
    }
    std::setvbuf(file.get(), buffer, _IOFBF, sizeof buffer); // if refused: its own buffer
    if (!reader.DecodeExif(file.get())) {
        // A read that failed on the device ends the scan as the end of the file would.
        if (std::ferror(file.get())) {
            m_LastFailure = Failure::System;
            m_LastSystemError = std::generic_category().message(errno);
            return false;
        }
        const char* notice = reader.LastNotice;
        m_LastFailure = notice == Cexif::kNotJpeg || notice == Cexif::kEmptyFile ? Failure::NotJpeg
                                                                                 : Failure::Damaged;
        m_LastReaderError = notice != nullptr ? notice : reader.LastError;
        return false;
    }

    TakeRecord(*reader.Info);
    return true;
}

bool ExifInfo::ParseExifBlock(const unsigned char* data, size_t size) {
    Reset();
    // The reader takes the block as the APP1 segment's payload, signature first; the block is
    // copied behind it, so its length must leave room for the signature in 32 bits.
    static constexpr unsigned char kSignature[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (data == nullptr || size > UINT32_MAX - sizeof kSignature) {
        m_LastFailure = Failure::Damaged;
        m_LastReaderError = data == nullptr ? "no EXIF block" : "the EXIF block is too large";
        return false;
    }
    std::vector<unsigned char> payload(kSignature, kSignature + sizeof kSignature);
    payload.insert(payload.end(), data, data + size);

    Cexif reader;
    reader.ReadAsCamerasWrite = m_ReadAsCamerasWrite;
    reader.MessageStream = m_MessageStream;
    reader.Info->HasExif =
        reader.process_EXIF(payload.data(), static_cast<uint32_t>(payload.size()));
    TakeRecord(*reader.Info);
    if (!reader.Info->HasExif) {
        m_LastFailure = Failure::Damaged;
        m_LastReaderError = reader.LastError;
        return false;
    }
    return true;
}

void ExifInfo::TakeRecord(const tag_ExifInfo& info) {
    if (info.FNumber != 0)
        m_Arpature = summary_text::Number(info.FNumber);
    if (info.Orientation > 0)
        m_Orientation = info.Orientation;
    m_Camera = platform::AnsiToWide(info.CameraModel);
    m_date = platform::AnsiToWide(info.DateTimeOriginal);
    m_Comments = platform::AnsiToWide(info.Comment);
    if (info.ExposureTime != 0)
        m_ShutterSpeed = summary_text::ShutterSpeed(info.ExposureTime);
    m_flash = info.FlashFired != 0 ? L"Yes" : L"No";
    if (info.FocalLength != 0)
        m_FocalLength = summary_text::Number(info.FocalLength);
    if (info.IsoSpeed != 0)
        m_IsoSpeed = summary_text::Integer(info.IsoSpeed);
    m_Make = platform::AnsiToWide(info.CameraMake);
    m_Width = info.Width;
    m_Height = info.Height;
}

void ExifInfo::SetReadAsCamerasWrite(bool on) {
    m_ReadAsCamerasWrite = on;
}

bool ExifInfo::GetReadAsCamerasWrite() const {
    return m_ReadAsCamerasWrite;
}

void ExifInfo::SetMessageStream(FILE* stream) {
    m_MessageStream = stream;
}

ExifInfo::Failure ExifInfo::GetLastFailure() const {
    return m_LastFailure;
}

std::wstring ExifInfo::GetLastSystemError() const {
    return platform::AnsiToWide(m_LastSystemError);
}

std::wstring ExifInfo::GetLastReaderError() const {
    return platform::AnsiToWide(m_LastReaderError);
}
