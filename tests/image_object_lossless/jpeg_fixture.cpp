/*
 * Builds JPEG files in memory, adds and finds their APP1 sections by plain byte work, and decodes
 * files back to RGB through the kit. File contents travel as std::string, zero bytes included, so
 * a test can splice, store and compare them whole. MakeJpeg and Decode need a live KitScope around
 * them; the byte and folder helpers don't.
 */
#include "jpeg_fixture.h"
#include "support/kit_memory_dest.h"

#include "platform/imaging_kit/isource.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace fixture {

KitScope::KitScope() {
    _IS3Initialize();
}

KitScope::~KitScope() {
    _IS3Exit();
}

// An open that succeeds means the kit is up, and the source is closed again at once. A failed open
// counts as down only with the not-initialised error.
bool KitIsDown() {
    const char byte = 0;
    HISSRC source = _IS3OpenMemorySource(&byte, 1);
    if (source != nullptr) {
        _IS3CloseSource(source);
        return false;
    }
    return _IS3GetLastError() == IS3_ERR_NOT_INITIALIZED;
}

std::string MakeJpeg(uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgb(size_t{width} * height * 3);
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // The fixed seed and wrapping unsigned arithmetic give the same pixels on every run.
            // Blue takes bits 16 to 23, as the low bits of such a generator repeat quickly.
            noise = noise * 1103515245u + 12345u;
            uint8_t* p = &rgb[(size_t{y} * width + x) * 3];
            p[0] = static_cast<uint8_t>(x * 255 / width);
            p[1] = static_cast<uint8_t>(y * 255 / height);
            p[2] = static_cast<uint8_t>((noise >> 16) & 0xFF);
        }
    const kit_support::Written written = kit_support::WriteToMemory([&](HISDEST dest) {
        return _IS3WriteJPG(dest, rgb.data(), width, height, 90, 24, nullptr, 0);
    });
    if (!written.ok)
        throw std::runtime_error("the kit did not write the test JPEG");
    return std::string(written.bytes.begin(), written.bytes.end());
}

std::string ExifPayload() {
    // TIFF 6.0 section 2: header "II", 42, offset 8; IFD0 of two entries, no next directory.
    // Make (0x010F, ASCII, 5 bytes "Orvo\0" at offset 38), Orientation (0x0112, SHORT, 6).
    static const unsigned char tiff[] = {
        'I',  'I',  42,  0,   8, 0, 0, 0,              // header
        2,    0,                                       // two entries
        0x0F, 0x01, 2,   0,   5, 0, 0, 0, 38, 0, 0, 0, // Make
        0x12, 0x01, 3,   0,   1, 0, 0, 0, 6,  0, 0, 0, // Orientation
        0,    0,    0,   0,                            // no next directory
        'O',  'r',  'v', 'o', 0};
    // The explicit 6 keeps the two zero bytes, at which a plain C string would end. Offsets count
    // from the TIFF header, not from "Exif", so Make's text is at 8 + 2 + 2 * 12 + 4 = 38.
    return std::string("Exif\0\0", 6) +
           std::string(reinterpret_cast<const char*>(tiff), sizeof tiff);
}

std::string WithApp1(const std::string& jpeg, const std::string& payload) {
    // Counts its own two bytes but not the marker: the 49 bytes of ExifPayload give 51, stored as
    // hex 00 33. A payload can have at most 65533 bytes.
    const size_t length = payload.size() + 2;
    std::string section = {'\xFF', '\xE1', static_cast<char>(length >> 8),
                           static_cast<char>(length & 0xFF)};
    return jpeg.substr(0, 2) + section + payload + jpeg.substr(2);
}

std::string FirstApp1(const std::string& jpeg) {
    // JPEG B.1.1.2: after the start of image, marker sections of a two-byte big-endian length
    // that counts itself, up to the start of scan.
    size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[at]) == 0xFF) {
        const auto marker = static_cast<uint8_t>(jpeg[at + 1]);
        const size_t length = static_cast<size_t>(static_cast<uint8_t>(jpeg[at + 2])) << 8 |
                              static_cast<uint8_t>(jpeg[at + 3]);
        // Compressed data follows the start of scan, so the walk ends there. A length below 2
        // would wrap in `length - 2`, and one past the end belongs to a cut file.
        if (marker == 0xDA || length < 2 || at + 2 + length > jpeg.size())
            break;
        if (marker == 0xE1)
            return jpeg.substr(at + 4, length - 2);
        at += 2 + length;
    }
    return {};
}

Picture Decode(const std::string& bytes) {
    Picture picture;
    HISSRC source = _IS3OpenMemorySource(bytes.data(), bytes.size());
    if (source == nullptr)
        return picture;
    HGLOBAL rgb = _IS3ReadImageToRGB(source, &picture.width, &picture.height);
    _IS3CloseSource(source);
    // A fresh Picture, because a failed read may already have set the sizes.
    if (rgb == nullptr)
        return Picture{};
    const auto* p = static_cast<const uint8_t*>(rgb);
    picture.rgb.assign(p, p + size_t{picture.width} * picture.height * 3);
    GlobalFree(rgb);
    return picture;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> FolderNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TempFolder::TempFolder(const std::string& tag)
    : path_(fs::temp_directory_path() /
            ("orvo_lossless_" + std::to_string(::getpid()) + "_" + tag)) {
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempFolder::~TempFolder() {
    // With an error_code a failed removal doesn't throw, which in a destructor would end the
    // program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

} // namespace fixture
