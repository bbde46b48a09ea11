// Shared helpers of the kit's tests: the kit initialised per test, pictures made in code, a
// scratch folder, reading through memory sources, and running the independent tools.
#pragma once

#include "platform/imaging_kit/isource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kit_test {

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// A smooth colour gradient with a few sharp edges, width x height.
Picture Gradient(uint32_t width, uint32_t height);

std::vector<uint8_t> ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// What the kit said of a refused read, taken before the source is closed.
struct Refusal {
    uint32_t code = 0;
    int system_error = 0;
    std::string message;
};

// Reads a picture from bytes in memory; an empty picture and the last error when it fails,
// with the rest of what the kit said in `refusal`.
Picture Decode(const std::vector<uint8_t>& bytes, uint32_t* error = nullptr,
               Refusal* refusal = nullptr);
Picture DecodeFile(const std::filesystem::path& path, uint32_t* error = nullptr,
                   Refusal* refusal = nullptr);

// Runs a shell command; true when it exits with 0. Output goes to the test's log.
bool RunCommand(const std::string& command);
// Python with Pillow and numpy.
constexpr const char* kPython = "/usr/bin/python3";
bool HaveTool(const std::string& name);

// The largest difference of any sample, and the mean absolute difference.
struct Difference {
    int max = 0;
    double mean = 0;
};
Difference Compare(const Picture& a, const Picture& b);

// A per-test folder under the system's temporary folder, removed afterwards; the kit is
// initialised for the test's length.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path dir;
};

} // namespace kit_test
