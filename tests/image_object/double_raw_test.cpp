// The RAW road against the recording double: the order of calls, the decoder's arguments as
// the settings give them, errors of the settings texts, and the RAW cache.
#include "double_fixture.h"

#include "platform/win32/code_page.h"
#include "platform/win32/errors.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace {

// Loads RAW pictures through a Probe and checks both the picture it holds afterwards and the calls
// the recorder kept. A load goes from the cache lookup either to the cache file or to the decoder,
// and a successful decoding with the cache on goes on to the cache write. The recorder's calls,
// scripted files and cache entries are shared by the loads of a test, so loops clear or reset them
// before the next case. Cache file and RAW file are given different sizes, so the width of the
// result tells which of them served the load.
constexpr const char* kRaw = "/p/shot.nef";
constexpr const wchar_t* kRawW = L"/p/shot.nef";

// Compares doubles by their bit pattern, because == takes -0.0 for 0.0 and a tolerance would hide
// a difference in the last place. Copying with memcpy avoids the undefined behaviour of reading a
// double through an integer pointer.
uint64_t Bits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The calls of a load of a RAW file up to its cache lookup (whether the settings are part of
// the match, the key of the RAW file's state, and the entry asked for), followed by `then`.
std::vector<std::string> AfterTheCacheLookup(std::initializer_list<std::string> then) {
    // These six names take positions 0 to 5, so the first name of `then` stands at position 6. The
    // test of the defaults reads recorder::Calls() by such numbers, and a call added to the lookup
    // moves them all.
    std::vector<std::string> calls = {"_IS3Initialize", "GetBool",        "GetRawCacheFilename",
                                      "GetBool",        "GetRawCacheKey", "IsRawCacheEntryCurrent"};
    calls.insert(calls.end(), then);
    return calls;
}

class RawRoad : public DoubleTest {
protected:
    // Uses EXPECT_EQ because the fatal ASSERT macros can't be used in a function that returns a
    // value. The test therefore runs on after a failed count, and the empty Call keeps front()
    // from being used on an empty list. With two decodings the count fails and the first one is
    // returned.
    recorder::Call Decode() {
        const auto calls = recorder::CallsOf("_SARAW_ReadRAW");
        EXPECT_EQ(calls.size(), 1u);
        return calls.empty() ? recorder::Call{} : calls.front();
    }
};

// The full list fixes the order as well as the calls. _IS3CloseSource comes before _SARAW_Exit,
// and the cache file is opened after both, so no decoder session is running during the write.
// RecordRawCacheEntry comes after _IS3CloseDest, so the entry is made once its cache file has been
// closed.
TEST_F(RawRoad, DecodesWithTheDefaultsAndWritesTheCacheAfterShuttingTheDecoderDown) {
    RawFile(kRaw, 30, 20, 5);
    const std::string cache = recorder::CachePathOf(kRaw);
    Probe image(cfg_);
    ASSERT_TRUE(image.LoadBitmapFromFile(kRawW));

    // The lookup reads no RAW setting; the cache file it tries is missing, and the settings are
    // read for the key the decoding is recorded under, then for the decoder.
    const std::vector<std::string> expected = AfterTheCacheLookup({"_IS3OpenFileSource",
                                                                   "GetBool",
                                                                   "GetBool",
                                                                   "GetString",
                                                                   "GetString",
                                                                   "GetRawCacheKey",
                                                                   "_SARAW_Initialize",
                                                                   "_IS3GetExtHook",
                                                                   "_SARAW_SetImgSourceHooks",
                                                                   "_IS3OpenFileSource",
                                                                   "GetBool",
                                                                   "GetBool",
                                                                   "GetString",
                                                                   "GetString",
                                                                   "_SARAW_ReadRAW",
                                                                   "_IS3GetLastError",
                                                                   "_IS3CloseSource",
                                                                   "_SARAW_Exit",
                                                                   "GetBool",
                                                                   "GetRawCacheFilename",
                                                                   "_IS3OpenFileDest",
                                                                   "_IS3WriteJPG",
                                                                   "_IS3CloseDest",
                                                                   "RecordRawCacheEntry"});
    EXPECT_EQ(recorder::Names(), expected);

    // The numbers below are positions in the list above: 0 to 5 are the lookup, 6 the attempt to
    // open the cache file, 7 to 11 the making of the key, 12 to 23 the decoder session, and 24 to
    // 29 the cache write.
    const auto& calls = recorder::Calls();
    EXPECT_EQ(calls[1].Text(0), "EnableRAWCache");
    EXPECT_EQ(calls[1].Int(1), 1);
    EXPECT_EQ(calls[2].Text(0), kRaw);
    EXPECT_EQ(calls[3].Text(0), "RAWCacheFollowsSettings");
    EXPECT_EQ(calls[3].Int(1), 0);
    EXPECT_EQ(calls[5].Text(0), cache);
    // With RAWCacheFollowsSettings off the lookup asks with the key of the file's state alone. The
    // entry recorded at position 29 carries the fuller key with the settings, so the two
    // expectations differ on purpose.
    EXPECT_EQ(calls[5].Text(1), recorder::StateKeyOf(kRaw));
    EXPECT_EQ(calls[6].Text(0), cache);
    EXPECT_EQ(calls[11].Text(0), kRaw);
    // The key is built from the flag word and the two whole numbers of the settings, 52, 10 and 6,
    // before they are scaled. The decoder gets the same flag word, but tenths of the numbers.
    EXPECT_EQ(calls[11].Int(1), 52);
    EXPECT_EQ(calls[11].Int(2), 10);
    EXPECT_EQ(calls[11].Int(3), 6);
    EXPECT_EQ(recorder::CallsOf("_IS3GetExtHook").front().Int(0), 0);
    EXPECT_NE(recorder::CallsOf("_SARAW_SetImgSourceHooks").front().Pointer(0), nullptr);
    EXPECT_EQ(calls[15].Text(0), kRaw);
    // Each pass covers four reads in a row, positions 7 to 10 and then 16 to 19. The settings are
    // read a second time for the decoder, so the key and the decoding agree only as long as no
    // setting changes between the two.
    for (const size_t at : {size_t{7}, size_t{16}}) { // the key's reads, then the decoder's
        EXPECT_EQ(calls[at].Text(0), "RAWConvertSmall");
        EXPECT_EQ(calls[at].Int(1), 1);
        EXPECT_EQ(calls[at + 1].Text(0), "RAWAutoWB");
        EXPECT_EQ(calls[at + 1].Int(1), 1);
        EXPECT_EQ(calls[at + 2].Text(0), "RAWBrightness");
        EXPECT_EQ(calls[at + 2].Text(1), "10");
        EXPECT_EQ(calls[at + 3].Text(0), "RAWContrast");
        EXPECT_EQ(calls[at + 3].Text(1), "6");
    }

    // The decoder takes contrast before brightness, the reverse of the order in which the settings
    // are read: argument 2 is the contrast, argument 3 the brightness.
    const recorder::Call decode = calls[20];
    EXPECT_EQ(decode.Text(0), kRaw);
    EXPECT_EQ(decode.Int(1), 24);
    // 6 x 0.1 in double precision lies one unit in the last place above the double nearest 0.6.
    EXPECT_EQ(Bits(decode.Real(2)), Bits(std::nextafter(0.6, 1.0)));
    // Brightness 10 times 0.1 rounds to exactly 1.0, so no neighbouring double is needed here as
    // it is for the contrast.
    EXPECT_EQ(Bits(decode.Real(3)), Bits(1.0));
    EXPECT_EQ(Bits(decode.Real(4)), Bits(1.0));
    EXPECT_EQ(Bits(decode.Real(5)), Bits(1.0));
    EXPECT_EQ(decode.Int(6), 52);

    EXPECT_EQ(calls[22].Text(0), kRaw);
    EXPECT_EQ(calls[26].Text(0), cache);
    EXPECT_EQ(calls[26].Int(1), 0);
    EXPECT_EQ(calls[29].Text(0), cache);
    EXPECT_EQ(calls[29].Text(1), recorder::KeyOf(kRaw)) << "the key taken before the decoding";
    // The pointer compared is the buffer the image still holds after the load, so the cache file
    // is written from the loaded picture itself and not from a copy.
    const recorder::Call write = calls[27];
    EXPECT_EQ(write.Pointer(1), image.m_RgbImg);
    EXPECT_EQ(write.Int(2), 30);
    EXPECT_EQ(write.Int(3), 20);
    EXPECT_EQ(write.Int(4), 80) << "cache quality";

    EXPECT_EQ(image.GetWidth(), 30);
    EXPECT_EQ(image.GetHeight(), 20);
    // 5 is the seed given to RawFile, and the first byte of a scripted picture is its seed.
    EXPECT_EQ(image.Pixels()[0], 5);
    EXPECT_EQ(recorder::OpenSources(), 0);
    EXPECT_EQ(recorder::DecoderSessions(), 0);
    // The one block left is the picture, which the image owns until Close.
    EXPECT_EQ(NewBlocks(), 1u) << "the hooks block is released";
    image.Close();
}

// One row of the table of flag words: the two settings and the word the decoder must get for them.
struct FlagCase {
    bool convert_small;
    bool auto_wb;
    int64_t flags;
};

// Takes WithParamInterface and not TestWithParam, because RawRoad already derives from the gtest
// base class and TestWithParam would bring in a second one.
class FlagWords : public RawRoad, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(FlagWords, SettingsGiveTheFlagWord) {
    // Both settings are put in place before the load, since the load is what reads them.
    cfg_.SetBool(L"RAWConvertSmall", GetParam().convert_small);
    cfg_.SetBool(L"RAWAutoWB", GetParam().auto_wb);
    RawFile(kRaw, 4, 4);
    Probe image(cfg_);
    ASSERT_TRUE(image.LoadBitmapFromFile(kRawW));
    EXPECT_EQ(Decode().Int(6), GetParam().flags);
    image.Close();
}

// RAWConvertSmall adds 4 to the word: 48 becomes 52 and 80 becomes 84. RAWAutoWB exchanges 64 for
// 32: 80 becomes 48 and 84 becomes 52. The four rows are all combinations of the two settings, so
// they also show that neither setting disturbs the bits of the other.
INSTANTIATE_TEST_SUITE_P(AllFour, FlagWords,
                         ::testing::Values(FlagCase{true, true, 52}, FlagCase{false, true, 48},
                                           FlagCase{true, false, 84}, FlagCase{false, false, 80}));

// The expected values are written as products because the decoder's argument is the product in
// double precision. 7 * 0.1 is one unit in the last place above the double nearest 0.7, so the
// literal 0.7 would fail the bit comparison. The texts also cover a sign, blanks around the
// number, and 2147483647, the largest 32-bit integer.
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
        // Decode() expects exactly one _SARAW_ReadRAW call, so the calls of the previous case must
        // go first.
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

// The texts are parsed between the opening of the source and _SARAW_ReadRAW, so the exception
// leaves the load while a source and a decoder session are open. Both must be closed on the way
// out. The key made earlier from the same texts does not raise, or the decoder would not have been
// started at all.
TEST_F(RawRoad, SettingThatIsNoNumberRaisesAfterTheDecoderIsShutDown) {
    struct Case {
        const wchar_t* key;
        const wchar_t* text;
        bool overflow;
    };
    // "1.5" and the empty text are format errors because the settings are whole numbers.
    // 2147483648 is a well-formed number one above the 32-bit maximum, and that is why it raises a
    // different exception type.
    for (const Case& c :
         {Case{L"RAWBrightness", L"bright", false}, Case{L"RAWContrast", L"1.5", false},
          Case{L"RAWContrast", L"", false}, Case{L"RAWBrightness", L"2147483648", true}}) {
        // A fresh ConfigManager for each case keeps the bad text of one case from being the cause
        // of the exception in the next.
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
        // Must be fatal: with fewer than two names, size() - 2 would wrap round to a huge index.
        ASSERT_GE(names.size(), 2u);
        EXPECT_EQ(names[names.size() - 2], "_IS3CloseSource");
        EXPECT_EQ(names.back(), "_SARAW_Exit");
        EXPECT_EQ(Count("_SARAW_ReadRAW"), 0u);
        EXPECT_EQ(recorder::OpenSources(), 0);
        EXPECT_EQ(recorder::DecoderSessions(), 0);
        EXPECT_EQ(image.m_RgbImg, nullptr);
        // The name is set although the load raised, while the picture stays null. Callers can't
        // take a file name as a sign that a picture is there.
        EXPECT_EQ(image.GetCurrentFilename(), kRawW);
        EXPECT_EQ(NewBlocks(), 0u);
    }
}

TEST_F(RawRoad, CacheHitNeverTouchesTheDecoder) {
    RawFile(kRaw, 30, 20);
    KitFile(recorder::CachePathOf(kRaw), 15, 10, 7);
    // The entry is the full key of a decoding with the default settings. The lookup asks only for
    // the file's state, and this entry satisfies it.
    Script().cache_keys[recorder::CachePathOf(kRaw)] = recorder::KeyOf(kRaw);
    Probe image(cfg_);
    ASSERT_TRUE(image.LoadBitmapFromFile(kRawW));
    const std::vector<std::string> expected = AfterTheCacheLookup(
        {"_IS3OpenFileSource", "_IS3ReadImageToRGB", "_IS3GetLastError", "_IS3CloseSource"});
    EXPECT_EQ(recorder::Names(), expected);
    // 15 and the seed 7 belong to the cache file; the RAW file would have given 30.
    EXPECT_EQ(image.GetWidth(), 15);
    EXPECT_EQ(image.Pixels()[0], 7);
    image.Close();
    EXPECT_EQ(NewBlocks(), 0u);
}

// A cache file is used whatever the settings, also one without an entry (written before
// entries were kept) and one whose settings are no numbers: the lookup parses none. An entry of
// another state of the RAW file is a miss. With "RAWCacheFollowsSettings" a cache file serves
// only the settings that decoded it: an entry of other settings, or one that records none, is a
// miss too. A miss decodes and records the decoding's key.
TEST_F(RawRoad, ACacheFileServesTheSettingsAsAsked) {
    // One load against a cache file that is already there. `entry` is what is recorded beside that
    // file before the load, and `new_key` both gives the expected key and marks a miss by not
    // being empty.
    struct Case {
        bool follows;
        const wchar_t* key;
        const wchar_t* value;
        std::optional<std::string> entry; // nothing: no entry beside the cache file
        std::string new_key;              // the key a decoding is recorded under; "" for a hit
    };
    const std::string cache = recorder::CachePathOf(kRaw);
    // The key of another path serves as an entry that can't match the present state of kRaw.
    const std::string earlier_shot = recorder::KeyOf("/p/an earlier shot.nef");
    // The arguments of KeyOf after the path are flag word, brightness and contrast, with 52, 10
    // and 6 for the defaults. Contrast "7" thus gives 52, 10, 7, and RAWAutoWB off gives 84, 10,
    // 6. The rows with contrast "6" set the default itself, so there the entry alone decides
    // between hit and miss.
    const Case cases[] = {
        {false, L"RAWContrast", L"7", recorder::KeyOf(kRaw), ""},
        {false, L"RAWBrightness", L"-5", recorder::KeyOf(kRaw), ""},
        {false, L"RAWAutoWB", L"false", recorder::KeyOf(kRaw), ""},
        {false, L"RAWConvertSmall", L"false", std::nullopt, ""},
        {false, L"RAWBrightness", L"abc", recorder::KeyOf(kRaw), ""},
        {false, L"RAWContrast", L"1.5", std::nullopt, ""},
        {false, L"RAWContrast", L"6", earlier_shot, recorder::KeyOf(kRaw)},
        {true, L"RAWContrast", L"6", recorder::KeyOf(kRaw), ""},
        {true, L"RAWContrast", L"7", recorder::KeyOf(kRaw), recorder::KeyOf(kRaw, 52, 10, 7)},
        {true, L"RAWBrightness", L"-5", recorder::KeyOf(kRaw), recorder::KeyOf(kRaw, 52, -5, 6)},
        {true, L"RAWAutoWB", L"false", recorder::KeyOf(kRaw), recorder::KeyOf(kRaw, 84, 10, 6)},
        {true, L"RAWConvertSmall", L"false", recorder::KeyOf(kRaw),
         recorder::KeyOf(kRaw, 48, 10, 6)},
        {true, L"RAWContrast", L"6", recorder::StateKeyOf(kRaw), recorder::KeyOf(kRaw)},
        {true, L"RAWContrast", L"6", earlier_shot, recorder::KeyOf(kRaw)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::WideToAnsi(std::wstring(c.key) + L"=" + c.value) +
                     (c.follows ? " following the settings" : ""));
        ConfigManager cfg;
        cfg.SetBool(L"RAWCacheFollowsSettings", c.follows);
        cfg.SetString(c.key, c.value);
        // Reset drops the scripted files and entries too, so both files are scripted anew for each
        // case and an entry recorded by one miss can't serve the next.
        recorder::Reset();
        RawFile(kRaw, 30, 20, 1);
        KitFile(cache, 15, 10, 7);
        if (c.entry)
            Script().cache_keys[cache] = *c.entry;
        Probe image(cfg);
        ASSERT_TRUE(image.LoadBitmapFromFile(kRawW));
        const bool hit = c.new_key.empty();
        EXPECT_EQ(image.GetWidth(), hit ? 15 : 30);
        EXPECT_EQ(Count("_SARAW_Initialize"), hit ? 0u : 1u);
        if (!c.follows && hit) {
            EXPECT_EQ(Count("GetString"), 0u) << "the lookup reads no RAW setting";
        }
        // A hit without an entry is left out: there is no entry to compare with, and *c.entry
        // would read an empty optional.
        if (c.entry || !hit) {
            EXPECT_EQ(Script().cache_keys[cache], hit ? *c.entry : c.new_key);
        }
        image.Close();
    }
    // The RAW file is gone: its entry is never read, and nothing is decoded.
    recorder::Reset();
    KitFile(cache, 15, 10, 7);
    Script().cache_keys[cache] = recorder::KeyOf(kRaw);
    Probe gone(cfg_);
    EXPECT_FALSE(gone.LoadBitmapFromFile(kRawW));
    EXPECT_EQ(Count("_IS3ReadImageToRGB"), 0u);
    EXPECT_EQ(Count("RecordRawCacheEntry"), 0u);

    // A setting that is no number: the lookup misses, and the decoding raises.
    ConfigManager cfg;
    cfg.SetBool(L"RAWCacheFollowsSettings", true);
    cfg.SetString(L"RAWBrightness", L"abc");
    recorder::Reset();
    RawFile(kRaw, 30, 20, 1);
    KitFile(cache, 15, 10, 7);
    Probe image(cfg);
    EXPECT_THROW(image.LoadBitmapFromFile(kRawW), platform::FormatError);
    EXPECT_EQ(recorder::DecoderSessions(), 0);
    image.Close();
}

TEST_F(RawRoad, CacheFileTheKitReadsWithAnErrorIsReleasedAndDecodingFollows) {
    RawFile(kRaw, 30, 20, 1);
    KitFile(recorder::CachePathOf(kRaw), 15, 10, 7);
    Script().cache_keys[recorder::CachePathOf(kRaw)] = recorder::KeyOf(kRaw);
    // The kit gives a picture and an error together here. The single block counted at the end
    // shows that the picture from the cache file was released before the decoded one was kept.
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
    // This cache file has no entry, which would still be a hit with the cache on, so the width of
    // 30 really comes from the switch.
    KitFile(recorder::CachePathOf(kRaw), 15, 10);
    Probe image(cfg_);
    ASSERT_TRUE(image.LoadBitmapFromFile(kRawW));
    EXPECT_EQ(image.GetWidth(), 30) << "decoded, not read from the cache file";
    EXPECT_EQ(Count("GetRawCacheFilename"), 0u);
    EXPECT_EQ(Count("_IS3OpenFileDest"), 0u);
    const auto bools = recorder::CallsOf("GetBool");
    EXPECT_EQ(std::count_if(bools.begin(), bools.end(),
                            [](const auto& b) { return b.Text(0) == "EnableRAWCache"; }),
              2)
        << "read anew for the lookup and for the write";
    image.Close();
}

TEST_F(RawRoad, DecodeFailureWritesNoCacheAndLeavesNothingRunning) {
    // Scripts sizes for the RAW file but no picture, so the decoder reports 11 x 12 and fails. The
    // image keeps those sizes after the failed load, so a width above zero does not prove that a
    // picture is there.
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

TEST_F(RawRoad, FileThatCannotBeOpenedShutsTheDecoderDown) {
    Probe image(cfg_);
    EXPECT_FALSE(image.LoadBitmapFromFile(L"/p/missing.cr2"));
    const auto names = recorder::Names();
    EXPECT_EQ(names.back(), "_SARAW_Exit");
    // A decoding reads these two texts twice, once for the key and once for the decoder. A count
    // of 2 shows that the load stopped before the second reading.
    EXPECT_EQ(Count("GetString"), 2u)
        << "for the key the decoding would be recorded under; the decoder reads none";
    EXPECT_EQ(recorder::DecoderSessions(), 0);
    EXPECT_EQ(NewBlocks(), 0u);
}

TEST_F(RawRoad, FailedCacheWriteStillLoads) {
    RawFile(kRaw, 4, 4);
    Script().write_result = 0;
    Probe image(cfg_);
    EXPECT_TRUE(image.LoadBitmapFromFile(kRawW));
    // The second load uses the same image without a Close in between. No block is left at the end,
    // so it must have released the first picture.
    Script().write_result = 1;
    Script().open_dest = false;
    EXPECT_TRUE(image.LoadBitmapFromFile(kRawW));
    image.Close();
    EXPECT_EQ(NewBlocks(), 0u);
}

// The cache lookup is not limited to names that are plainly RAW: a .tif with a current entry gives
// the 9 x 9 cache picture and not its own 50 x 50.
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
