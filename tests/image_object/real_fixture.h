// Tests of COVImage on the real stand-ins: each test has a folder of its own (its RAW cache
// inside) and a settings store pointing there; Pillow (/usr/bin/python3) is the independent
// reader and writer of reference files.
#pragma once

#include "platform/win32/code_page.h"
#include "platform/win32/global_memory.h"
#include "probe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

class RealKitTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process's number too: the suites of several checkouts may run at once.
        std::string leaf = std::string("orvo_image_") + std::to_string(::getpid()) + "_" +
                           info->test_suite_name() + "_" + info->name();
        for (char& c : leaf) {
            if (c == '/')
                c = '_';
        }
        dir_ = std::filesystem::temp_directory_path() / leaf;
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        cfg_.SetString(L"RAWCacheFolder", (dir_ / "cache").wstring());
        blocks_before_ = GlobalLiveBlocks();
    }

    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::wstring Path(const std::string& leaf) const { return (dir_ / leaf).wstring(); }
    std::string Narrow(const std::string& leaf) const { return (dir_ / leaf).string(); }

    // The stream closes when the function returns, so the file is complete before a test loads it.
    static void WriteBytes(const std::wstring& path, const std::vector<uint8_t>& bytes) {
        std::ofstream out(std::filesystem::path(path), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    // A file that cannot be opened gives an empty vector.
    static std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static bool HavePillow() {
        // The static keeps the answer, so Python is started for this question once per process.
        static const bool have =
            std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
        return have;
    }

    // Runs a Python script (with Pillow) with arguments and returns what it prints.
    std::string Python(const std::string& script, const std::string& args) const {
        const auto file = dir_ / "script.py";
        // The temporary stream is destroyed at the end of this statement, which closes the script
        // before Python reads it.
        std::ofstream(file) << script;
        // The shell splits args at spaces, so "37 23 folder" reaches the script as three
        // arguments.
        const std::string command = "/usr/bin/python3 " + file.string() + " " + args;
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
                out.append(buffer, n);
            pclose(pipe);
        }
        return out;
    }

    // Returns a copy, which stays valid after the image is edited or closed. Without a picture the
    // size is 0 and the vector is empty.
    static std::vector<uint8_t> Pixels(const Probe& image) {
        const size_t bytes = size_t(image.GetWidth()) * size_t(image.GetHeight()) * 3;
        return {image.Pixels(), image.Pixels() + bytes};
    }

    // The count is unsigned: if more blocks are freed than were allocated, the difference wraps to
    // a huge number and a comparison with 0 fails too.
    size_t NewBlocks() const { return GlobalLiveBlocks() - blocks_before_; }

    std::filesystem::path dir_;
    ConfigManager cfg_;
    size_t blocks_before_ = 0;
};
