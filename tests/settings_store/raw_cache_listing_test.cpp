// The RAW cache's key files read back by their owner, and the listing that proves entries.
#include "platform/settings_store/OtherConfig.h"
#include "platform/settings_store/raw_cache_listing.h"
#include "platform/win32/code_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Builds real cache entries in a folder of its own: RAW files at the top, and their cache files
// and key records in a subfolder, so that a listing of the cache does not meet the RAW files.
class RawCacheListing : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("orvo_rawcache_listing_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_ / "cache");
        // Cache file names and the listing both take their folder from this setting, which keeps
        // them inside the test's folder.
        cfg_.SetString(L"RAWCacheFolder", platform::NameToWide((dir_ / "cache").string()));
    }
    void TearDown() override { fs::remove_all(dir_); }

    static void Write(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A RAW file and its recorded cache entry, as the image object leaves them.
    std::string Entry(const std::string& raw_name) {
        // The order matters: the RAW file must exist before its key is made, and the cache file
        // before it is recorded, because the record holds the sizes of both.
        const fs::path raw = dir_ / raw_name;
        Write(raw, "raw bytes of " + raw_name);
        const std::wstring wide = platform::NameToWide(raw.string());
        const std::wstring cache = OtherConfig::GetRawCacheFilename(wide, cfg_);
        Write(platform::WideToAnsi(cache), "jpeg");
        // The three decoder numbers come back from the record as the text "52 10 6".
        OtherConfig::RecordRawCacheEntry(cache, OtherConfig::GetRawCacheKey(wide, 52, 10, 6));
        return platform::WideToAnsi(cache);
    }

    fs::path dir_;
    ConfigManager cfg_;
};

} // namespace

TEST_F(RawCacheListing, RecordsNameTheirRawFileWhateverItsBytes) {
    // The names try the record's escaping: %41 must not come back as the letter A, a line break
    // must not end the record's line, and a lone E9 byte, which is not valid UTF-8, must survive.
    for (const std::string name : {"plain.nef", "with space %41 100%.nef", "line\nbreak.nef",
                                   "caf\xc3\xa9.nef", "latin1 \xe9.nef"}) {
        const std::string cache = Entry(name);
        // The record lies beside the cache file, under the same name with .key added.
        const auto record = settings_store::ReadRawCacheRecord(cache + ".key");
        ASSERT_TRUE(record) << name;
        EXPECT_EQ(record->raw_file, (dir_ / name).string());
        EXPECT_EQ(record->decode, "52 10 6");
        // For plain.nef this is 22: 13 bytes of fixed text and 9 of name.
        EXPECT_EQ(record->raw.size, static_cast<int64_t>(("raw bytes of " + name).size()));
        EXPECT_EQ(record->cache.size, 4);
        // The same record is still the entry's match.
        EXPECT_TRUE(OtherConfig::IsRawCacheEntryCurrent(
            platform::NameToWide(cache),
            OtherConfig::GetRawCacheKey(platform::NameToWide((dir_ / name).string()), 52, 10, 6)));
    }
}

TEST_F(RawCacheListing, TextsThatAreNoRecordGiveNothing) {
    // A whole record has three lines, each ended by a line break, and writes a space in the path
    // as %20.
    const std::string good = "orvo raw cache entry 2\n"
                             "raw 1 2 3 4.000000005 decode 52 10 6 file /photos/a%20b.nef\n"
                             "cache 1 9 100 7.000000000\n";
    // The unchanged text has to parse first, or the refusals below would prove nothing about the
    // part each one breaks.
    ASSERT_TRUE(settings_store::ParseRawCacheRecord(good));
    EXPECT_EQ(settings_store::ParseRawCacheRecord(good)->raw_file, "/photos/a b.nef");
    const struct {
        std::string from, to; // `good` with one part replaced
        const char* breaks;
    } cases[] = {
        {"entry 2", "entry 3", "a format to come"},
        {"cache 1 9 100 7.000000000\n", "", "no cache line"},
        {"cache 1 9 100 7.000000000\n", "cache 1 9 100 7.000000000", "a record cut short"},
        {"a%20b", "a%2", "an escape cut short"},
        {"a%20b", "a%zzb", "an escape that is no hex"},
        {"file /photos/a%20b.nef", "file ", "an empty path"},
        {" file /photos/a%20b.nef", "", "no path"},
        {"decode 52 10 6 ", "decode ", "no decoder settings"},
        {"4.000000005", "4.1000000000", "nanoseconds beyond a second"},
        {"raw 1 2 3", "raw 1 2 -3", "a negative size"},
        {"cache 1 9", "cache 1 9 9", "a cache line with a field too many"},
        {"\ncache", "\nextra line\ncache", "a line too many"},
        {"a%20b", "a b", "a path of two words"},
    };
    for (const auto& c : cases) {
        // Each case starts from a new copy, so only one thing is wrong at a time. The part to
        // replace must occur in the text: if it did not, replace would throw.
        std::string text = good;
        text.replace(text.find(c.from), c.from.size(), c.to);
        EXPECT_FALSE(settings_store::ParseRawCacheRecord(text)) << c.breaks;
    }
    // A valid beginning does not help when 20,000 more bytes follow it.
    EXPECT_FALSE(settings_store::ParseRawCacheRecord(good + std::string(20000, 'x')));
    // The first format named no RAW file.
    const auto first = settings_store::ParseRawCacheRecord("orvo raw cache entry 1\n"
                                                           "raw 1 2 3 4.000000005 decode 52 10 6\n"
                                                           "cache 1 9 100 7.000000000\n");
    ASSERT_TRUE(first);
    // An empty path marks a record that names no RAW file. In the current format an empty path is
    // refused, as a case above shows.
    EXPECT_EQ(first->raw_file, "");
    EXPECT_EQ(first->decode, "52 10 6");
    EXPECT_EQ(first->cache.size, 100);
}

TEST_F(RawCacheListing, OnlyFilesTheirNamesAndKeysProveAreRemovable) {
    const std::string kept = Entry("kept.nef");
    const std::string gone = Entry("gone.nef");
    // Removed only after the entry was recorded, so the record still names the file.
    fs::remove(dir_ / "gone.nef");
    const std::string changed = Entry("changed.nef");
    // The new content has 6 bytes where the record says 24, so the change shows even if the file
    // times are too coarse to differ.
    Write(dir_ / "changed.nef", "edited");
    // A user's own files, one named as a cache file is, and a real record put beside a name its
    // path does not give.
    const fs::path folder = dir_ / "cache";
    Write(folder / "notes.txt", "mine");
    Write(folder / "holiday.jpg", "mine");
    // The name has the shape of a cache file's, a dash and 16 hex digits before .jpg, but there is
    // no key beside it.
    Write(folder / "mine-0123456789abcdef.jpg", "mine");
    fs::copy_file(gone + ".key", folder / "other-0123456789abcdef.jpg.key");
    Write(folder / "other-0123456789abcdef.jpg", "mine");
    // An entry of the first format, and a user's file beside a copy of its key.
    const std::string first_record = "orvo raw cache entry 1\n"
                                     "raw 1 2 3 4.000000005 decode 52 10 6\n"
                                     "cache 1 9 100 7.000000000\n";
    // The first format has no path to check the name against, so this entry is proven by the shape
    // of its name and its key, and its RAW file's state stays unknown.
    Write(folder / "old.nef-0123456789abcdef.jpg", "jpeg");
    Write(folder / "old.nef-0123456789abcdef.jpg.key", first_record);
    Write(folder / "holiday.jpg.key", first_record);

    const auto entries = settings_store::ListRawCache(cfg_);
    // The six are the three real entries and the mine, other and old files. Names without the hex
    // digits are left out, even holiday.jpg with a key beside it, and so are the key files.
    ASSERT_EQ(entries.size(), 6u);
    // The pointers lead into the list above, which is const and outlives the map.
    std::map<std::string, const settings_store::RawCacheEntry*> by_name;
    for (const auto& e : entries)
        by_name[fs::path(e.cache_file).filename().string()] = &e;
    using settings_store::RawFileState;
    // Proof and state are separate answers: the other file is unproven although the RAW file its
    // record names is gone.
    const struct {
        std::string name;
        bool proven;
        RawFileState state;
    } expected[] = {
        {fs::path(kept).filename().string(), true, RawFileState::Current},
        {fs::path(gone).filename().string(), true, RawFileState::Gone},
        {fs::path(changed).filename().string(), true, RawFileState::Changed},
        {"mine-0123456789abcdef.jpg", false, RawFileState::Unknown},
        {"other-0123456789abcdef.jpg", false, RawFileState::Gone},
        {"old.nef-0123456789abcdef.jpg", true, RawFileState::Unknown},
    };
    for (const auto& x : expected) {
        // Checked before the lookup, because indexing a map with an absent name would add a null
        // pointer, which the next line would follow.
        ASSERT_TRUE(by_name.count(x.name)) << x.name;
        const auto& e = *by_name[x.name];
        EXPECT_EQ(e.proven, x.proven) << x.name;
        EXPECT_EQ(e.raw_state, x.state) << x.name;
        std::string reason;
        // Proof alone decides: the kept entry is removed although its RAW file is current, and
        // unproven files stay whatever their state.
        EXPECT_EQ(settings_store::RemoveRawCacheEntry(e, reason), x.proven) << x.name;
        EXPECT_EQ(fs::exists(e.cache_file), !x.proven) << x.name;
    }
    for (const char* name :
         {"notes.txt", "holiday.jpg", "holiday.jpg.key", "mine-0123456789abcdef.jpg",
          "other-0123456789abcdef.jpg", "other-0123456789abcdef.jpg.key"})
        EXPECT_TRUE(fs::exists(folder / name)) << name;
}

TEST_F(RawCacheListing, AnEntryWrittenSinceTheListingStays) {
    const std::string cache = Entry("busy.nef");
    // With its RAW file gone the entry is still proven, so the later write is the only thing that
    // can stop its removal.
    fs::remove(dir_ / "busy.nef");
    const auto entries = settings_store::ListRawCache(cfg_);
    ASSERT_EQ(entries.size(), 1u);
    // Written after the listing was taken: 13 bytes now stand where the record and the listing
    // knew 4.
    Write(cache, "a new picture");
    std::string reason;
    EXPECT_FALSE(settings_store::RemoveRawCacheEntry(entries[0], reason));
    EXPECT_NE(reason.find("written since"), std::string::npos) << reason;
    EXPECT_TRUE(fs::exists(cache));
    // A refused removal must leave the key too, not just the picture.
    EXPECT_TRUE(fs::exists(cache + ".key"));
}
