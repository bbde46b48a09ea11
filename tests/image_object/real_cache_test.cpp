// The RAW cache on the real stand-ins: written once by the first decode, read by every later
// load, which then never reaches the decoder.
#include "fixture_builders/dng_builder.h"
#include "real_fixture.h"

#include "platform/settings_store/OtherConfig.h"
#include "platform/win32/errors.h"

namespace {

TEST_F(RealKitTest, CacheIsWrittenOnceAndReadNextTime) {
    WriteBytes(Path("shot.nef"), dng::Build({}));
    const std::filesystem::path cache = OtherConfig::GetRawCacheFilename(Path("shot.nef"), cfg_);
    ASSERT_EQ(cache.parent_path(), dir_ / "cache");
    ASSERT_FALSE(std::filesystem::exists(cache));

    Probe first(cfg_);
    ASSERT_TRUE(first.LoadBitmapFromFile(Path("shot.nef")));
    const auto decoded = Pixels(first);
    first.Close();
    ASSERT_TRUE(std::filesystem::exists(cache));
    const auto written = std::filesystem::last_write_time(cache);
    const auto cache_bytes = ReadBytes(cache);
    ASSERT_GT(cache_bytes.size(), 2u);
    EXPECT_EQ(cache_bytes[0], 0xFF) << "a JPEG file";
    EXPECT_EQ(cache_bytes[1], 0xD8);

    Probe second(cfg_);
    ASSERT_TRUE(second.LoadBitmapFromFile(Path("shot.nef")));
    EXPECT_EQ(second.GetWidth(), 32);
    EXPECT_EQ(second.GetHeight(), 24);
    const auto cached = Pixels(second);
    ASSERT_EQ(cached.size(), decoded.size());
    long total = 0;
    for (size_t i = 0; i < cached.size(); ++i)
        total += std::abs(int(cached[i]) - int(decoded[i]));
    EXPECT_LT(double(total) / double(cached.size()), 12.0) << "the quality 80 copy";
    second.Close();
    EXPECT_EQ(std::filesystem::last_write_time(cache), written) << "not written again";
    EXPECT_EQ(NewBlocks(), 0u);
}

// A cache file belongs to one state of its RAW file, and serves any settings unless
// "RAWCacheFollowsSettings" asks for the settings that decoded it; one without a record beside it
// serves every load.
TEST_F(RealKitTest, CacheEntriesOfAnotherFileAreMissesAndOfOtherSettingsAsAsked) {
    const std::wstring raw = Path("shot.nef");
    // The mean of the picture's samples, or -1 when none was loaded.
    const auto load = [&](uint32_t& width) {
        Probe image(cfg_);
        const bool loaded = image.LoadBitmapFromFile(raw);
        width = static_cast<uint32_t>(image.GetWidth());
        const auto pixels = Pixels(image);
        image.Close();
        if (!loaded || pixels.empty())
            return -1;
        long total = 0;
        for (const uint8_t p : pixels)
            total += p;
        return static_cast<int32_t>(total / static_cast<long>(pixels.size()));
    };
    WriteBytes(raw, dng::Build({}));
    uint32_t width = 0;
    const int32_t first = load(width);
    ASSERT_GE(first, 0);

    // Other settings: the cache file as it is, even for settings that are no numbers.
    cfg_.SetString(L"RAWBrightness", L"4");
    EXPECT_LT(std::abs(load(width) - first), 10);
    cfg_.SetString(L"RAWBrightness", L"dark");
    EXPECT_LT(std::abs(load(width) - first), 10);

    // Following the settings: darker, decoded again, and the new picture is what the next load
    // finds; then the first settings' picture again.
    cfg_.SetBool(L"RAWCacheFollowsSettings", true);
    cfg_.SetString(L"RAWBrightness", L"4");
    EXPECT_LT(load(width), first - 10);
    EXPECT_LT(load(width), first - 10);
    cfg_.SetString(L"RAWBrightness", L"10");
    EXPECT_LT(std::abs(load(width) - first), 10);

    // Another picture under the same name: its own size, not the cached one's.
    dng::Options other;
    other.width = 96;
    other.height = 64;
    WriteBytes(raw, dng::Build(other));
    const int32_t replaced = load(width);
    EXPECT_EQ(width, 48u);

    // A cache file without a record (as written before records were kept): used, whatever the
    // settings.
    const std::filesystem::path cache = OtherConfig::GetRawCacheFilename(raw, cfg_);
    ASSERT_TRUE(std::filesystem::remove(cache.native() + ".key"));
    cfg_.SetString(L"RAWBrightness", L"4");
    EXPECT_LT(std::abs(load(width) - replaced), 10);
    EXPECT_EQ(width, 48u);

    // The RAW file is gone: no picture, whatever the cache holds.
    std::filesystem::remove(std::filesystem::path(raw));
    EXPECT_EQ(load(width), -1);
    EXPECT_EQ(NewBlocks(), 0u);
}

TEST_F(RealKitTest, CacheOffWritesNothingAndEveryLoadDecodes) {
    cfg_.SetBool(L"EnableRAWCache", false);
    WriteBytes(Path("shot.cr2"), dng::Build({}));
    for (int load = 0; load < 2; ++load) {
        Probe image(cfg_);
        ASSERT_TRUE(image.LoadBitmapFromFile(Path("shot.cr2")));
        image.Close();
    }
    EXPECT_TRUE(!std::filesystem::exists(dir_ / "cache") ||
                std::filesystem::is_empty(dir_ / "cache"));
    // Decoding again proves the decoder ran: a bad setting now raises its error.
    cfg_.SetString(L"RAWContrast", L"x");
    Probe image(cfg_);
    EXPECT_THROW(image.LoadBitmapFromFile(Path("shot.cr2")), platform::FormatError);
    image.Close();
    EXPECT_EQ(NewBlocks(), 0u);
}

TEST_F(RealKitTest, RawTifIsCachedLikeARawFile) {
    WriteBytes(Path("shot.tif"), dng::Build({}));
    Probe image(cfg_);
    ASSERT_TRUE(image.LoadBitmapFromFile(Path("shot.tif")));
    image.Close();
    EXPECT_TRUE(std::filesystem::exists(OtherConfig::GetRawCacheFilename(Path("shot.tif"), cfg_)));
}

} // namespace
