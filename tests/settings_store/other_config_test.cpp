/*
 * Checks the path that OtherConfig::GetRawCacheFilename gives for a raw file: a folder taken from
 * RAWCacheFolder or the user's cache, then the file's name, a hash of its absolute path and
 * ".jpg". The raw files are never created, as only their names matter here. Environment variables
 * and the working folder belong to the whole process, so the tests that change them put them back.
 */
#include "platform/settings_store/OtherConfig.h"
#include "platform/win32/code_page.h"
#include "platform/win32/debug_trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one test and puts the old value back after it.
class ScopedEnv {
public:
    // A null `value` removes the variable. The old text is copied, because the pointer from getenv
    // may not survive the setenv that follows.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // An empty optional means the variable was not set, which is not the same as set to an empty
    // text.
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

class RawCache : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("orvo_rawcache_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static fs::path PathOf(const std::wstring& wide) { return platform::WideToAnsi(wide); }
    std::wstring Wide(const fs::path& path) const { return platform::AnsiToWide(path.string()); }

    fs::path dir_;
};

} // namespace

TEST_F(RawCache, NameIsBaseNamePlusStableHashInTheSetFolder) {
    ConfigManager cfg;
    // Neither "cache" nor "nested" exists yet, so both levels have to be created.
    cfg.SetString(L"RAWCacheFolder", Wide(dir_ / "cache" / "nested"));
    const fs::path path = PathOf(OtherConfig::GetRawCacheFilename(L"/photos/IMG_0001.CR2", cfg));
    EXPECT_EQ(path.parent_path(), dir_ / "cache" / "nested");
    EXPECT_TRUE(fs::is_directory(path.parent_path())) << "the folder is created";
    // The hash of the absolute path is pinned: a new build must find the old cache files.
    EXPECT_EQ(path.filename(), "IMG_0001.CR2-62b5e87d64211348.jpg");
}

TEST_F(RawCache, SameFileSamePathOtherFolderOtherPath) {
    ConfigManager cfg;
    cfg.SetString(L"RAWCacheFolder", Wide(dir_));
    const auto cache = [&cfg](const std::wstring& raw) {
        return OtherConfig::GetRawCacheFilename(raw, cfg);
    };
    const std::wstring a = cache(L"/shoot/day1/DSC_0001.NEF");
    EXPECT_EQ(cache(L"/shoot/day1/DSC_0001.NEF"), a);
    // Resolves to /shoot/day1/DSC_0001.NEF by its text alone, as these folders need not exist.
    EXPECT_EQ(cache(L"/shoot/./day2/../day1//DSC_0001.NEF"), a) << "one spelling of the path";
    EXPECT_NE(cache(L"/shoot/day2/DSC_0001.NEF"), a);
    EXPECT_NE(cache(L"/shoot/day1/DSC_0001.nef"), a);

    // A relative name is the file of the working folder.
    const fs::path old = fs::current_path();
    // From the root, the relative name below becomes the same absolute path as `a`.
    fs::current_path("/");
    EXPECT_EQ(cache(L"shoot/day1/DSC_0001.NEF"), a);
    fs::current_path(old);
}

TEST_F(RawCache, DefaultFolderIsTheUserCache) {
    ConfigManager cfg;
    {
        ScopedEnv xdg("XDG_CACHE_HOME", (dir_ / "xdg").c_str());
        EXPECT_EQ(PathOf(OtherConfig::GetRawCacheFilename(L"/p/a.orf", cfg)).parent_path(),
                  dir_ / "xdg" / "orvo" / "raw-cache");
    }
    ScopedEnv home("HOME", (dir_ / "home").c_str());
    // Unset, empty and relative values all fall back to .cache under HOME; the XDG rules accept
    // absolute paths only.
    for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/cache"}) {
        ScopedEnv env("XDG_CACHE_HOME", xdg);
        EXPECT_EQ(PathOf(OtherConfig::GetRawCacheFilename(L"/p/a.orf", cfg)).parent_path(),
                  dir_ / "home" / ".cache" / "orvo" / "raw-cache")
            << (xdg ? xdg : "unset");
    }
    EXPECT_TRUE(fs::is_directory(dir_ / "home" / ".cache" / "orvo" / "raw-cache"));
    // The tilde stands for HOME, which `home` still points at the test folder.
    cfg.SetString(L"RAWCacheFolder", L"~/raws");
    EXPECT_EQ(PathOf(OtherConfig::GetRawCacheFilename(L"/p/a.orf", cfg)).parent_path(),
              dir_ / "home" / "raws");
}

TEST_F(RawCache, LongNamesStayWithinAFileName) {
    ConfigManager cfg;
    cfg.SetString(L"RAWCacheFolder", Wide(dir_));
    const std::wstring raw = L"/p/" + std::wstring(250, L'\u00e9') + L".cr2"; // 504 UTF-8 bytes
    const fs::path path = PathOf(OtherConfig::GetRawCacheFilename(raw, cfg));
    // The limit is in bytes: the raw name has 254 characters, yet its 504 bytes are far too many.
    EXPECT_LE(path.filename().string().size(), 255u);
    EXPECT_EQ(platform::AnsiToWide(path.filename().string()).substr(0, 100),
              std::wstring(100, L'\u00e9'))
        << "cut at a whole character";
    std::ofstream(path) << "cache";
    EXPECT_TRUE(fs::exists(path)) << "the name is one the file system takes";
}

TEST_F(RawCache, FolderThatCannotBeMadeIsTracedNotRaised) {
    std::ofstream(dir_ / "file") << "not a folder";
    ConfigManager cfg;
    // A folder cannot be made below a regular file, whatever rights the user running the test has.
    cfg.SetString(L"RAWCacheFolder", Wide(dir_ / "file" / "cache"));
    std::vector<std::wstring> lines;
    const auto id =
        platform::trace::AddListener([&](const std::wstring& l) { lines.push_back(l); });
    const std::wstring path = OtherConfig::GetRawCacheFilename(L"/p/a.raf", cfg);
    // The listener refers to `lines`, so it goes before the checks: a failed ASSERT returns at
    // once and would leave it registered with a dead reference.
    platform::trace::RemoveListener(id);
    EXPECT_EQ(PathOf(path).parent_path(), dir_ / "file" / "cache");
    // Stops the test here if nothing was traced, since the next line reads lines[0].
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(Wide(dir_ / "file" / "cache")), std::wstring::npos);
}
