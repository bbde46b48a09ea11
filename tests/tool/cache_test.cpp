// orvo cache: the RAW cache listed and pruned, and nothing else in its folder touched.
#include "tool_test.h"

#include <ctime>
#include <filesystem>
#include <sys/stat.h>
#include <utime.h>

namespace tool_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

// Runs the cache command against a private folder, `rc`, under the test's directory and checks its
// listing, its pruning and its exit codes. Entries are made by real `convert --from-cache` runs,
// then their RAW files are removed or rewritten and file times set back, so that each state the
// listing names is present before the command runs. Every run must pass CacheSetting(), which
// keeps all of them on that one folder.
class ToolCache : public ToolTest {
protected:
    std::string CacheSetting() const { return "RAWCacheFolder=" + dir / "rc"; }
    // Caches `name` as thumbs does, and gives the cache file's path.
    void Cache(const std::string& name) {
        const Result r = Run({"convert", Put(name, RawFile(64, 48)), dir / (name + ".png"),
                              "--from-cache", "--set", CacheSetting()});
        // A fatal assertion returns from this helper only; the calling test still goes on.
        ASSERT_EQ(r.status, 0) << r.err;
    }
    static void Age(const std::string& path, time_t seconds) {
        const utimbuf times{std::time(nullptr) - seconds, std::time(nullptr) - seconds};
        ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
    }
    // Sorted because directory iteration has no fixed order, and the test below checks names by
    // position.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir / "rc"))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ToolCache, PruneFreesTheEntriesOfGoneAndChangedRawFilesAndNothingElse) {
    Cache("kept.nef");
    Cache("gone.nef");
    Cache("changed.nef");
    Cache("old.nef");
    fs::remove(dir / "gone.nef");
    // The cached decode came from a 64 x 48 file, so this 32 x 24 one makes its entry stale.
    WriteFile(dir / "changed.nef", RawFile(32, 24));
    // The user's own files, and temporaries of a run killed a while ago and of one writing now.
    WriteFile(dir / "rc/notes.txt", "mine");
    WriteFile(dir / "rc/holiday.jpg", "mine");
    WriteFile(dir / "rc/x.jpg.orvo-0123456789abcdef.tmp", "killed");
    // An hour old counts as left by a stopped run; `y.jpg`, written just now, must survive both
    // prunes.
    Age(dir / "rc/x.jpg.orvo-0123456789abcdef.tmp", 3600);
    WriteFile(dir / "rc/y.jpg.orvo-0123456789abcdef.tmp", "writing");
    for (const std::string& name : Names()) {
        // Only the `.key` file is set back, and that is enough for the listing to show 40 d and
        // for `--older-than 30` to match.
        if (name.starts_with("old.nef-") && name.ends_with(".key"))
            Age(dir / ("rc/" + name), 40 * 86400);
    }

    Result r = Run({"cache", "--set", CacheSetting()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("current  decoded  " + dir / "kept.nef"));
    EXPECT_THAT(r.out, HasSubstr("gone     decoded  " + dir / "gone.nef"));
    EXPECT_THAT(r.out, HasSubstr("changed  decoded  " + dir / "changed.nef"));
    EXPECT_THAT(r.out, HasSubstr("40 d  current  decoded  " + dir / "old.nef"));
    EXPECT_THAT(r.out, HasSubstr("cache: 4 entries"));
    EXPECT_THAT(r.out, Not(HasSubstr("holiday")));

    r = Run({"cache", "--prune", "--set", CacheSetting()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Gone and changed go; `old.nef` stays, since age alone counts only with `--older-than`.
    EXPECT_THAT(r.out, HasSubstr("2 entries removed, 1 temporary of stopped runs; 2 entries kept"));
    r = Run({"cache", "--prune", "--older-than", "30", "--set", CacheSetting()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("removed "));
    EXPECT_THAT(r.out, HasSubstr(dir / "old.nef"));
    EXPECT_THAT(r.out, HasSubstr("1 entry removed, 0 temporaries of stopped runs; 1 entry kept"));

    std::vector<std::string> left = Names();
    // Two files of the kept entry, the user's two and the fresh temporary: 2 + 2 + 1.
    ASSERT_EQ(left.size(), 5u);
    EXPECT_THAT(left, ::testing::Contains("notes.txt"));
    EXPECT_THAT(left, ::testing::Contains("holiday.jpg"));
    EXPECT_THAT(left, ::testing::Contains("y.jpg.orvo-0123456789abcdef.tmp"));
    EXPECT_TRUE(left[0].starts_with("holiday.jpg"));
    EXPECT_TRUE(left[1].starts_with("kept.nef-") && left[2].starts_with("kept.nef-")) << left[1];

    // The entry that is left still serves its RAW file.
    r = Run({"cache", "--set", CacheSetting()});
    EXPECT_THAT(r.out, HasSubstr("current  decoded  " + dir / "kept.nef"));
}

TEST_F(ToolCache, UsageAndAFolderThatCannotBeRead) {
    // An age limit without `--prune` is a usage error, status 2, unlike the unreadable folder
    // below, which gives 1.
    EXPECT_EQ(Run({"cache", "--older-than", "3"}).status, 2);
    EXPECT_EQ(Run({"cache", "extra"}).status, 2);
    // Nothing has been cached in this test, and that is reported as an empty cache, not as a
    // failure.
    const Result empty = Run({"cache", "--set", CacheSetting()});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_THAT(empty.out, HasSubstr("cache: 0 entries, 0 B in " + dir / "rc"));
    WriteFile(dir / "file", "not a folder");
    const Result r = Run({"cache", "--set", "RAWCacheFolder=" + dir / "file"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("cannot read the RAW cache folder"));
}

} // namespace
} // namespace tool_test
