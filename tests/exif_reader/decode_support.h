// Runs the reader over bytes made in a test: from memory through a standard-library stream, or
// from a temporary file for ExifInfo::ParseFile.
#pragma once

#include "exif_reader/exif.h"
#include "fixture_builders/jpeg_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace exif_test {

using jpeg_builder::Bytes;

// DecodeExif over `file`; `printed` receives what it wrote on standard output, its message
// stream by default.
inline bool Decode(Cexif& reader, const Bytes& file, std::string* printed = nullptr) {
    Bytes copy = file.empty() ? Bytes{0} : file; // fmemopen needs a buffer of at least one byte
    FILE* stream = fmemopen(copy.data(), file.size(), "rb");
    if (stream == nullptr)
        throw std::runtime_error("fmemopen failed");
    testing::internal::CaptureStdout();
    const bool ok = reader.DecodeExif(stream);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    std::fclose(stream);
    if (printed != nullptr)
        *printed = out;
    return ok;
}

// A file that exists for the life of the object, in the test's temporary folder.
class TempFile {
public:
    explicit TempFile(const Bytes& bytes, const std::string& name = "photo.jpg")
        : path_(std::filesystem::temp_directory_path() /
                ("exif_test_" + std::to_string(::getpid()) + "_" + std::to_string(++count_) + "_" +
                 name)) {
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile() { std::filesystem::remove(path_); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    std::wstring Name() const { return path_.wstring(); }

private:
    static inline int count_ = 0;
    std::filesystem::path path_;
};

} // namespace exif_test
