/*
 * Makes test pictures, carries bytes between files and vectors, decodes through the kit and
 * measures how far two pictures differ. Memory and file reads meet in one static helper that
 * copies the pixels out, frees the block and closes the source, so callers get a plain Picture.
 * The fixture initialises the kit before a test and shuts it down afterwards, and the reads rely
 * on that.
 */
#include "kit_test_util.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <unistd.h>

namespace kit_test {

Picture Gradient(uint32_t width, uint32_t height) {
    Picture p{width, height, std::vector<uint8_t>(size_t{width} * height * 3)};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* px = &p.rgb[(size_t{y} * width + x) * 3];
            // The divisor is at least 1, so a picture one pixel wide does not divide by zero. In
            // wider ones the last column gets 255.
            px[0] = static_cast<uint8_t>(x * 255 / std::max(1u, width - 1));
            px[1] = static_cast<uint8_t>(y * 255 / std::max(1u, height - 1));
            px[2] = static_cast<uint8_t>(((x / 8 + y / 8) % 2) ? 200 : 40);
        }
    }
    return p;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

static Refusal LastRefusal() {
    return {_IS3GetLastError(), _IS3GetLastSystemError(), _IS3GetLastErrorMessage()};
}

// Closes the source it is given. The error state is read first, because the close is a kit call
// that could change it.
static Picture DecodeSource(HISSRC source, uint32_t* error, Refusal* refusal) {
    Picture p;
    HGLOBAL block = _IS3ReadImageToRGB(source, &p.width, &p.height);
    if (error != nullptr)
        *error = _IS3GetLastError();
    if (refusal != nullptr)
        *refusal = LastRefusal();
    if (block != nullptr) {
        const auto* px = static_cast<const uint8_t*>(block);
        p.rgb.assign(px, px + size_t{p.width} * p.height * 3);
        GlobalFree(block);
    } else {
        p.width = p.height = 0;
    }
    _IS3CloseSource(source);
    return p;
}

Picture Decode(const std::vector<uint8_t>& bytes, uint32_t* error, Refusal* refusal) {
    return DecodeSource(_IS3OpenMemorySource(bytes.data(), bytes.size()), error, refusal);
}

Picture DecodeFile(const std::filesystem::path& path, uint32_t* error, Refusal* refusal) {
    HISSRC source = _IS3OpenFileSource(path.c_str());
    if (source == nullptr) {
        if (error != nullptr)
            *error = _IS3GetLastError();
        if (refusal != nullptr)
            *refusal = LastRefusal();
        return {};
    }
    return DecodeSource(source, error, refusal);
}

bool RunCommand(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

bool HaveTool(const std::string& name) {
    return RunCommand("command -v " + name + " >/dev/null 2>&1");
}

Difference Compare(const Picture& a, const Picture& b) {
    Difference d;
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) {
        // 256 is more than two bytes can differ (255), so it marks pictures of unequal size or
        // with no pixels.
        d.max = 256;
        return d;
    }
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        const int diff = std::abs(int{a.rgb[i]} - int{b.rgb[i]});
        d.max = std::max(d.max, diff);
        sum += diff;
    }
    d.mean = sum / static_cast<double>(a.rgb.size());
    return d;
}

void KitTest::SetUp() {
    ASSERT_NE(_IS3Initialize(), 0);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::random_device random;
    std::string name = info->name();
    // A parameterised test has slashes in its name, which would turn one folder into nested ones.
    for (char& c : name)
        if (c == '/')
            c = '_';
    dir = std::filesystem::temp_directory_path() /
          ("orvo-kit-" + name + "-" + std::to_string(random()));
    std::filesystem::create_directories(dir);
}

void KitTest::TearDown() {
    // With an error code remove_all does not throw on a file system error, so _IS3Exit is reached
    // even when the folder cannot be removed.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    _IS3Exit();
}

} // namespace kit_test
