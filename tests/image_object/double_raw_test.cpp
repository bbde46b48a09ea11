// The RAW road against the recording double: the order of calls, the decoder's arguments as
// the settings give them, errors of the settings texts, and the RAW cache.
#include "double_fixture.h"

#include "platform/win32/errors.h"

#include <cmath>
#include <cstring>

namespace {

// The same path in two forms: the recorder's script and records use narrow text, the image object
// takes wide text.
constexpr const char* kRaw = "/p/shot.nef";
constexpr const wchar_t* kRawW = L"/p/shot.nef";

// Comparing bit patterns is stricter than ==, which takes 0.0 and -0.0 for equal. No tolerance is
// allowed, so the test fixes how the argument is computed and not just its rough value.
uint64_t Bits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The calls of a load of a RAW file up to its cache lookup (the settings the entry's key is
// made of, and the entry asked for), followed by `then`.
std::vector<std::string> AfterTheCacheLookup(std::initializer_list<std::string> then) {
    // These nine calls take indexes 0 to 8, so whatever a test passes in `then` starts at index 9.
    // Tests that pick calls by index depend on this length.
    std::vector<std::string> calls = {"_IS3Initialize", "GetBool",        "GetRawCacheFilename",
                                      "GetBool",        "GetBool",        "GetString",
                                      "GetString",      "GetRawCacheKey", "IsRawCacheEntryCurrent"};
    calls.insert(calls.end(), then);
    return calls;
}

class RawRoad : public DoubleTest {
protected:
    // This expects exactly one decoding in the record, so a test that loads repeatedly must clear
    // the record in between. With no decoding it returns an empty Call, and the test reports a
    // failure instead of reading past an empty vector.
    recorder::Call Decode() {
        const auto calls = recorder::CallsOf("_SARAW_ReadRAW");
        EXPECT_EQ(calls.size(), 1u);
        return calls.empty() ? recorder::Call{} : calls.front();
    }
};

// A full miss, from lookup to new entry. The source is closed and the decoder shut down before the
// cache file is opened for writing, and the entry is recorded only after that file is closed, so
// no entry is recorded for a half-written file.
TEST_F(RawRoad, DecodesWithTheDefaultsAndWritesTheCacheAfterShuttingTheDecoderDown) {
    RawFile(kRaw, 30, 20, 5);
    const std::string cache = recorder::CachePathOf(kRaw);
    Probe image(cfg_);
    ASSERT_TRUE(image.LoadBitmapFromFile(kRawW));

    // The lookup reads the settings for the entry's key; no entry has it, so no cache file is
    // opened.
    const std::vector<std::string> expected = AfterTheCacheLookup(
        {"_SARAW_Initialize", "_IS3GetExtHook", "_SARAW_SetImgSourceHooks", "_IS3OpenFileSource",
         "GetBool", "GetBool", "GetString", "GetString", "_SARAW_ReadRAW", "_IS3GetLastError",
         "_IS3CloseSource", "_SARAW_Exit", "GetBool", "GetRawCacheFilename", "_IS3OpenFileDest",
         "_IS3WriteJPG", "_IS3CloseDest", "RecordRawCacheEntry"});
    EXPECT_EQ(recorder::Names(), expected);

    // The indexes below follow the expected list: 0 to 8 are the lookup, 9 to 20 the decoder's
    // session and 21 to 26 the cache write. A call added to the road shifts all that come after
    // it.
    const auto& calls = recorder::Calls();
    EXPECT_EQ(calls[1].Text(0), "EnableRAWCache");
    EXPECT_EQ(calls[1].Int(1), 1);
    EXPECT_EQ(calls[2].Text(0), kRaw);
    EXPECT_EQ(calls[7].Text(0), kRaw);
    // The key is made of the path, the flag word, the brightness and the contrast. 52 is the word
    // for both flags on, and 10 and 6 are the default texts as whole numbers.
    EXPECT_EQ(calls[7].Int(1), 52);
    EXPECT_EQ(calls[7].Int(2), 10);
    EXPECT_EQ(calls[7].Int(3), 6);
    EXPECT_EQ(calls[8].Text(0), cache);
    EXPECT_EQ(calls[8].Text(1), recorder::KeyOf(kRaw));
    EXPECT_EQ(recorder::CallsOf("_IS3GetExtHook").front().Int(0), 0);
    EXPECT_NE(recorder::CallsOf("_SARAW_SetImgSourceHooks").front().Pointer(0), nullptr);
    EXPECT_EQ(calls[12].Text(0), kRaw);
    for (const size_t at : {size_t{3}, size_t{13}}) { // the key's reads, then the decoder's
        EXPECT_EQ(calls[at].Text(0), "RAWConvertSmall");
        EXPECT_EQ(calls[at].Int(1), 1);
        EXPECT_EQ(calls[at + 1].Text(0), "RAWAutoWB");
        EXPECT_EQ(calls[at + 1].Int(1), 1);
        EXPECT_EQ(calls[at + 2].Text(0), "RAWBrightness");
        EXPECT_EQ(calls[at + 2].Text(1), "10");
        EXPECT_EQ(calls[at + 3].Text(0), "RAWContrast");
        EXPECT_EQ(calls[at + 3].Text(1), "6");
    }

    // The decoder takes the contrast before the brightness, the reverse of the order in which the
    // settings are read: the contrast is argument 2, the brightness argument 3 and the flag word
    // argument 6.
    const recorder::Call decode = calls[17];
    EXPECT_EQ(decode.Text(0), kRaw);
    EXPECT_EQ(decode.Int(1), 24);
    // 6 x 0.1 in double precision lies one unit in the last place above the double nearest 0.6.
    EXPECT_EQ(Bits(decode.Real(2)), Bits(std::nextafter(0.6, 1.0)));
    // The brightness text "10" becomes 10 x 0.1, which rounds to exactly 1.0.
    EXPECT_EQ(Bits(decode.Real(3)), Bits(1.0));
    EXPECT_EQ(Bits(decode.Real(4)), Bits(1.0));
    EXPECT_EQ(Bits(decode.Real(5)), Bits(1.0));
    EXPECT_EQ(decode.Int(6), 52);

    EXPECT_EQ(calls[19].Text(0), kRaw);
    EXPECT_EQ(calls[23].Text(0), cache);
    EXPECT_EQ(calls[23].Int(1), 0);
    EXPECT_EQ(calls[26].Text(0), cache);
    EXPECT_EQ(calls[26].Text(1), recorder::KeyOf(kRaw)) << "the key taken before the decoding";
    const recorder::Call write = calls[24];
    // The cache is written from the buffer the object keeps, so it holds the very picture the
    // caller gets.
    EXPECT_EQ(write.Pointer(1), image.m_RgbImg);
    EXPECT_EQ(write.Int(2), 30);
    EXPECT_EQ(write.Int(3), 20);
    EXPECT_EQ(write.Int(4), 80) << "cache quality";

    EXPECT_EQ(image.GetWidth(), 30);
    EXPECT_EQ(image.GetHeight(), 20);
    EXPECT_EQ(image.Pixels()[0], 5);
    EXPECT_EQ(recorder::OpenSources(), 0);
    EXPECT_EQ(recorder::DecoderSessions(), 0);
    // The one block left is the picture itself.
    EXPECT_EQ(NewBlocks(), 1u) << "the hooks block is released";
    image.Close();
}

struct FlagCase {
    bool convert_small;
    bool auto_wb;
    int64_t flags;
};

class FlagWords : public RawRoad, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(FlagWords, SettingsGiveTheFlagWord) {
    cfg_.SetBool(L"RAWConvertSmall", GetParam().convert_small);
    cfg_.SetBool(L"RAWAutoWB", GetParam().auto_wb);
    RawFile(kRaw, 4, 4);
    Probe image(cfg_);
    ASSERT_TRUE(image.LoadBitmapFromFile(kRawW));
    EXPECT_EQ(Decode().Int(6), GetParam().flags);
    image.Close();
}

// The four words differ in two independent parts. RAWConvertSmall adds 4 (52 against 48, 84
// against 80). RAWAutoWB contributes 32 when on and 64 when off (48 against 80), while 16 is
// present in all four.
INSTANTIATE_TEST_SUITE_P(AllFour, FlagWords,
                         ::testing::Values(FlagCase{true, true, 52}, FlagCase{false, true, 48},
                                           FlagCase{true, false, 84}, FlagCase{false, false, 80}));

// The texts are whole numbers that reach the decoder as tenths: "-5" gives -0.5. Blanks around the
// number and a plus sign are accepted. 2147483647 is the largest 32-bit signed value, and it
// passes because the multiplication is done in double.
TEST_F(RawRoad, TenthsOfTheSettingTexts) {
    struct Case {
        const wchar_t* brightness;
        const wchar_t* contrast;
        double brightness_arg;
        double contrast_arg;
    };
    cfg_.SetBool(L"EnableRAWCache", false); // every load decodes
    for (const Case& c : {Case{L"-5", L"0", -0.5, 0.0}, Case{L" +7 ", L"-12", 7 * 0.1, -12 * 0.1},
                          Case{L"2147483647", L"10", 2147483647 * 0.1, 1.0}}) {
        // Decode() accepts one decoding only, so the previous case has to be cleared away.
        recorder::ClearCalls();
        cfg_.SetString(L"RAWBrightness", c.brightness);
        cfg_.SetString(L"RAWContrast", c.contrast);
        RawFile(kRaw, 4, 4);
        Probe image(cfg_);
        ASSERT_TRUE(image.LoadBitmapFromFile(kRawW));
        EXPECT_EQ(Bits(Decode().Real(3)), Bits(c.brightness_arg)) << c.brightness;
        EXPECT_EQ(Bits(Decode().Real(2)), Bits(c.contrast_arg)) << c.contrast;
        image.Close();
    }
}

// The lookup already reads these texts for the key, yet the error reaches the caller only once the
// decoder is running, so the way out has to undo an open source and a decoder session. An empty
// text and "1.5" are format errors; 2147483648, one above the 32-bit signed maximum, is an
// overflow.
TEST_F(RawRoad, SettingThatIsNoNumberRaisesAfterTheDecoderIsShutDown) {
    struct Case {
        const wchar_t* key;
        const wchar_t* text;
        bool overflow;
    };
    for (const Case& c :
         {Case{L"RAWBrightness", L"bright", false}, Case{L"RAWContrast", L"1.5", false},
          Case{L"RAWContrast", L"", false}, Case{L"RAWBrightness", L"2147483648", true}}) {
        // Each case has its own settings, so the bad text of one case cannot raise the error
        // expected of the next.
        ConfigManager cfg;
        cfg.SetString(c.key, c.text);
        recorder::Reset();
        RawFile(kRaw, 4, 4);
        Probe image(cfg);
        if (c.overflow)
            EXPECT_THROW(image.LoadBitmapFromFile(kRawW), platform::OverflowError) << c.text;
        else
            EXPECT_THROW(image.LoadBitmapFromFile(kRawW), platform::FormatError) << c.text;
        const auto names = recorder::Names();
        ASSERT_GE(names.size(), 2u);
        // The source is closed before the decoder is shut down, the same order as after a
        // successful decoding.
        EXPECT_EQ(names[names.size() - 2], "_IS3CloseSource");
        EXPECT_EQ(names.back(), "_SARAW_Exit");
        EXPECT_EQ(Count("_SARAW_ReadRAW"), 0u);
        EXPECT_EQ(recorder::OpenSources(), 0);
        EXPECT_EQ(recorder::DecoderSessions(), 0);
        EXPECT_EQ(image.m_RgbImg, nullptr);
        EXPECT_EQ(image.GetCurrentFilename(), kRawW);
        EXPECT_EQ(NewBlocks(), 0u);
    }
}

// The scripted key equals the one the default settings produce, so the entry counts as current.
// The two pictures differ in size and seed, and width 15 with first byte 7 can only have come from
// the cache file.
TEST_F(RawRoad, CacheHitNeverTouchesTheDecoder) {
    RawFile(kRaw, 30, 20);
    KitFile(recorder::CachePathOf(kRaw), 15, 10, 7);
    Script().cache_keys[recorder::CachePathOf(kRaw)] = recorder::KeyOf(kRaw);
    Probe image(cfg_);
    ASSERT_TRUE(image.LoadBitmapFromFile(kRawW));
    const std::vector<std::string> expected = AfterTheCacheLookup(
        {"_IS3OpenFileSource", "_IS3ReadImageToRGB", "_IS3GetLastError", "_IS3CloseSource"});
    EXPECT_EQ(recorder::Names(), expected);
    EXPECT_EQ(image.GetWidth(), 15);
    EXPECT_EQ(image.Pixels()[0], 7);
    image.Close();
    EXPECT_EQ(NewBlocks(), 0u);
}

// Each case changes one setting against an entry made with the defaults (52, 10, 6). A contrast of
// 7, for example, asks for (52, 10, 7), which does not match, so the file is decoded again and
// recorded under the new key. The cache path stays the same, so the new entry takes the place of
// the old one.
TEST_F(RawRoad, AnEntryOfOtherSettingsOrOfAFileNoLongerThereIsAMiss) {
    struct Case {
        const wchar_t* key;
        const wchar_t* value;
        std::string new_key; // the key the decoding is recorded under
    };
    const Case cases[] = {
        {L"RAWContrast", L"7", recorder::KeyOf(kRaw, 52, 10, 7)},
        {L"RAWBrightness", L"-5", recorder::KeyOf(kRaw, 52, -5, 6)},
        {L"RAWAutoWB", L"false", recorder::KeyOf(kRaw, 84, 10, 6)},
        {L"RAWConvertSmall", L"false", recorder::KeyOf(kRaw, 48, 10, 6)},
    };
    const std::string cache = recorder::CachePathOf(kRaw);
    for (const Case& c : cases) {
        ConfigManager cfg;
        // The two flags are set as text here as well; "false" has to read back as off to give the
        // words 84 and 48.
        cfg.SetString(c.key, c.value);
        recorder::Reset();
        RawFile(kRaw, 30, 20, 1);
        KitFile(cache, 15, 10, 7);
        Script().cache_keys[cache] = recorder::KeyOf(kRaw);
        Probe image(cfg);
        ASSERT_TRUE(image.LoadBitmapFromFile(kRawW));
        EXPECT_EQ(image.GetWidth(), 30) << "decoded again";
        EXPECT_EQ(Count("_IS3ReadImageToRGB"), 0u) << "the old entry is not read";
        EXPECT_EQ(Script().cache_keys[cache], c.new_key) << "and is replaced";
        image.Close();
    }
    // The RAW file is gone: its entry is never read, and nothing is decoded.
    recorder::Reset();
    KitFile(cache, 15, 10, 7);
    // The key matches the default settings, so the missing RAW file is the only thing that can
    // turn this into a miss.
    Script().cache_keys[cache] = recorder::KeyOf(kRaw);
    Probe image(cfg_);
    EXPECT_FALSE(image.LoadBitmapFromFile(kRawW));
    EXPECT_EQ(Count("_IS3ReadImageToRGB"), 0u);
    EXPECT_EQ(Count("RecordRawCacheEntry"), 0u);
}

TEST_F(RawRoad, CacheFileTheKitReadsWithAnErrorIsReleasedAndDecodingFollows) {
    RawFile(kRaw, 30, 20, 1);
    KitFile(recorder::CachePathOf(kRaw), 15, 10, 7);
    Script().cache_keys[recorder::CachePathOf(kRaw)] = recorder::KeyOf(kRaw);
    // The kit hands back a picture and an error together. The error outweighs the picture, whose
    // buffer still has to be released: the single block counted at the end is the decoded picture,
    // not the cached one.
    Script().files[recorder::CachePathOf(kRaw)].kit_error = IS3_ERR_BAD_DATA;
    Probe image(cfg_);
    ASSERT_TRUE(image.LoadBitmapFromFile(kRawW));
    EXPECT_EQ(Count("_SARAW_ReadRAW"), 1u);
    EXPECT_EQ(image.GetWidth(), 30);
    EXPECT_EQ(image.Pixels()[0], 1);
    EXPECT_EQ(Count("_IS3WriteJPG"), 1u);
    EXPECT_EQ(recorder::OpenSources(), 0);
    EXPECT_EQ(NewBlocks(), 1u);
    image.Close();
}

TEST_F(RawRoad, CacheOffReadsAndWritesNothing) {
    cfg_.SetBool(L"EnableRAWCache", false);
    RawFile(kRaw, 30, 20);
    KitFile(recorder::CachePathOf(kRaw), 15, 10);
    Probe image(cfg_);
    ASSERT_TRUE(image.LoadBitmapFromFile(kRawW));
    EXPECT_EQ(image.GetWidth(), 30) << "decoded, not read from the cache file";
    // No key is scripted for the cache file, so the width alone would also fit an ordinary miss.
    // That the cache name is never asked for shows that the lookup was skipped.
    EXPECT_EQ(Count("GetRawCacheFilename"), 0u);
    EXPECT_EQ(Count("_IS3OpenFileDest"), 0u);
    const auto bools = recorder::CallsOf("GetBool");
    EXPECT_EQ(std::count_if(bools.begin(), bools.end(),
                            [](const auto& b) { return b.Text(0) == "EnableRAWCache"; }),
              2)
        << "read anew for the lookup and for the write";
    image.Close();
}

// The decoder reports a size but delivers no picture, and the object keeps that size. A width
// above zero is therefore no sign of a loaded picture; callers have to go by the result of the
// load.
TEST_F(RawRoad, DecodeFailureWritesNoCacheAndLeavesNothingRunning) {
    Script().files[kRaw].raw_reported_width = 11;
    Script().files[kRaw].raw_reported_height = 12;
    Probe image(cfg_);
    EXPECT_FALSE(image.LoadBitmapFromFile(kRawW));
    EXPECT_EQ(Count("_IS3OpenFileDest"), 0u);
    EXPECT_EQ(Count("_IS3ReadImageToRGB"), 0u) << "the kit's reader is not tried on a RAW file";
    EXPECT_EQ(image.GetWidth(), 11);
    EXPECT_EQ(image.GetHeight(), 12);
    EXPECT_EQ(recorder::OpenSources(), 0);
    EXPECT_EQ(recorder::DecoderSessions(), 0);
    EXPECT_EQ(NewBlocks(), 0u);
}

// The decoder is started before the file is opened, so a failed open must still end in
// _SARAW_Exit. A full decoding would show four GetString calls, two for the key and two for the
// decoder.
TEST_F(RawRoad, FileThatCannotBeOpenedShutsTheDecoderDown) {
    Probe image(cfg_);
    EXPECT_FALSE(image.LoadBitmapFromFile(L"/p/missing.cr2"));
    const auto names = recorder::Names();
    EXPECT_EQ(names.back(), "_SARAW_Exit");
    EXPECT_EQ(Count("GetString"), 2u) << "the lookup's, for the key; the decoder reads none";
    EXPECT_EQ(recorder::DecoderSessions(), 0);
    EXPECT_EQ(NewBlocks(), 0u);
}

// The cache is only a by-product, so neither a failed write nor a destination that cannot be
// opened may fail the load. The write result is restored before the second load so that each load
// meets just one fault.
TEST_F(RawRoad, FailedCacheWriteStillLoads) {
    RawFile(kRaw, 4, 4);
    Script().write_result = 0;
    Probe image(cfg_);
    EXPECT_TRUE(image.LoadBitmapFromFile(kRawW));
    Script().write_result = 1;
    Script().open_dest = false;
    EXPECT_TRUE(image.LoadBitmapFromFile(kRawW));
    image.Close();
    EXPECT_EQ(NewBlocks(), 0u);
}

// A .tif takes part in the RAW cache too, and the lookup comes before both the decoder and the
// kit's reader. The file itself could be read at 50 x 50, so a width of 9 shows that the cache
// entry won.
TEST_F(RawRoad, TifWithACacheFileLoadsFromTheCache) {
    KitFile("/p/scan.tif", 50, 50);
    KitFile(recorder::CachePathOf("/p/scan.tif"), 9, 9);
    Script().cache_keys[recorder::CachePathOf("/p/scan.tif")] = recorder::KeyOf("/p/scan.tif");
    Probe image(cfg_);
    ASSERT_TRUE(image.LoadBitmapFromFile(L"/p/scan.tif"));
    EXPECT_EQ(image.GetWidth(), 9);
    EXPECT_EQ(Count("_SARAW_Initialize"), 0u);
    image.Close();
}

} // namespace
