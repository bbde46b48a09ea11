// Tests of COVImage against the recording double: each test starts from an empty record and the
// default script, with a settings store at its defaults.
#pragma once

#include "double/recorder.h"
#include "platform/win32/global_memory.h"
#include "probe.h"

#include <gtest/gtest.h>

#include <algorithm>

class DoubleTest : public ::testing::Test {
protected:
    void SetUp() override {
        recorder::Reset();
        blocks_before_ = GlobalLiveBlocks();
    }

    static recorder::Script& Script() { return recorder::GetScript(); }

    // A file the kit reads as a width x height picture.
    static void KitFile(const std::string& name, uint32_t width, uint32_t height,
                        uint8_t seed = 0) {
        Script().files[name].kit_picture = recorder::Picture{width, height, seed, {}};
    }

    // A file the kit opens, whose picture only the RAW decoder reads.
    static void RawFile(const std::string& name, uint32_t width, uint32_t height,
                        uint8_t seed = 0) {
        Script().files[name].raw_picture = recorder::Picture{width, height, seed, {}};
    }

    // Blocks allocated since the test began.
    size_t NewBlocks() const { return GlobalLiveBlocks() - blocks_before_; }

    // A loaded picture of width x height from a kit file.
    void Load(Probe& image, uint32_t width, uint32_t height, uint8_t seed = 0) {
        KitFile("/photos/loaded.jpg", width, height, seed);
        ASSERT_TRUE(image.LoadBitmapFromFile(L"/photos/loaded.jpg"));
        recorder::ClearCalls();
    }

    static size_t Count(const std::string& name) { return recorder::CallsOf(name).size(); }

    static bool Contains(const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    ConfigManager cfg_;
    size_t blocks_before_ = 0;
};
