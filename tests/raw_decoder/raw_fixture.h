// The decoder as the image object drives it: the real kit's sources and hooks, the decoder
// initialised and given the hooks, the result in a global memory block.
#pragma once

#include "platform/imaging_kit/isource.h"
#include "platform/raw_decoder/saraw.h"
#include "platform/win32/global_memory.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rawtest {

// The flag words the image object passes: defaults (half size, automatic white balance), and
// full size with the camera's white balance.
constexpr uint32_t kPreview = SARAW_SRGB_8BIT | SARAW_HALF_SIZE | SARAW_AUTO_WB;
constexpr uint32_t kFullCameraWb = SARAW_SRGB_8BIT | SARAW_CAMERA_WB;

struct Factors {
    double contrast = 0.6;
    double brightness = 1.0;
    double saturation = 1.0;
    double exposure = 1.0;
};

struct BlockFree {
    void operator()(void* block) const { GlobalFree(block); }
};

// A decoded picture, or none.
struct Picture {
    std::unique_ptr<void, BlockFree> block;
    uint32_t width = 0;
    uint32_t height = 0;
    // The decoder's reason, taken right after the call.
    uint32_t error = 0;
    std::string reason;

    explicit operator bool() const { return block != nullptr; }
    std::array<int, 3> at(uint32_t x, uint32_t y) const {
        const auto* p = static_cast<const uint8_t*>(block.get()) + (size_t{y} * width + x) * 3;
        return {p[0], p[1], p[2]};
    }
    std::vector<uint8_t> bytes() const {
        const auto* p = static_cast<const uint8_t*>(block.get());
        return {p, p + size_t{width} * height * 3};
    }
};

inline Picture ReadSource(HISSRC source, uint32_t flags, const Factors& f) {
    Picture picture;
    picture.width = picture.height = 0xDEAD;
    picture.block.reset(_SARAW_ReadRAW(source, &picture.width, &picture.height, 24, f.contrast,
                                       f.brightness, f.saturation, f.exposure, flags));
    picture.error = _SARAW_GetLastError();
    picture.reason = _SARAW_GetLastErrorMessage();
    return picture;
}

inline Picture DecodeBytes(const std::vector<uint8_t>& bytes, uint32_t flags = kPreview,
                           const Factors& f = {}) {
    HISSRC source = _IS3OpenMemorySource(bytes.data(), bytes.size());
    EXPECT_NE(source, nullptr);
    Picture picture = ReadSource(source, flags, f);
    _IS3CloseSource(source);
    return picture;
}

inline Picture DecodeFile(const std::string& path, uint32_t flags = kPreview,
                          const Factors& f = {}) {
    HISSRC source = _IS3OpenFileSource(path.c_str());
    EXPECT_NE(source, nullptr) << path;
    if (source == nullptr)
        return {};
    Picture picture = ReadSource(source, flags, f);
    _IS3CloseSource(source);
    return picture;
}

// The kit and the decoder for one test; every block the test did not hand back is counted.
class RawDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        live_blocks_ = GlobalLiveBlocks();
        ASSERT_NE(_IS3Initialize(), 0);
        ASSERT_NE(_SARAW_Initialize(), 0);
        HGLOBAL hooks = _IS3GetExtHook(0);
        ASSERT_NE(hooks, nullptr);
        ASSERT_NE(_SARAW_SetImgSourceHooks(hooks), 0);
        GlobalFree(hooks); // the decoder keeps its own copy
    }
    void TearDown() override {
        _SARAW_Exit();
        _IS3Exit();
        EXPECT_EQ(GlobalLiveBlocks(), live_blocks_) << "a global memory block was not released";
    }

private:
    size_t live_blocks_ = 0;
};

inline std::string SharedRaw(const std::string& relative) {
    return std::string(ORVO_SHARED_DIR) + "/raw/" + relative;
}

} // namespace rawtest
