// JPEG files made in code for the lossless turn tests, and the kit calls that read them back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fixture {

// The kit initialised for one test.
class KitScope {
public:
    KitScope();
    ~KitScope();
    KitScope(const KitScope&) = delete;
    KitScope& operator=(const KitScope&) = delete;
};

// True when the kit is not initialised: every initialisation was paired with an exit.
bool KitIsDown();

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
    bool operator==(const Picture&) const = default;
};

// A baseline JPEG of the kit's of a picture with detail in every block, so that a turn that
// moved a block wrongly shows.
std::string MakeJpeg(uint32_t width, uint32_t height);

// An APP1 "Exif" payload: a little-endian TIFF header and IFD0 with Make and Orientation.
std::string ExifPayload();

// `jpeg` with an APP1 section of `payload` right after its start of image.
std::string WithApp1(const std::string& jpeg, const std::string& payload);

// The payload of the first APP1 section before the start of scan, or empty.
std::string FirstApp1(const std::string& jpeg);

// The pictures decoded by the kit; empty when it reads none.
Picture Decode(const std::string& bytes);

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// The names in a folder, sorted.
std::vector<std::string> FolderNames(const std::filesystem::path& folder);

// A fresh folder for one test under the system's temporary folder, removed with its contents.
class TempFolder {
public:
    explicit TempFolder(const std::string& tag);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace fixture
