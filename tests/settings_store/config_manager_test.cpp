/*
 * Checks ConfigManager through its getters and setters and through real files: which lines Load
 * accepts or refuses, what Save writes, and how one store behaves under several threads. The
 * fixture gives each test a folder of its own, where Write puts exact bytes for Load, and Read and
 * Files show what Save left behind. Many checks pass a default that differs from the expected
 * value, so that a setting that was lost cannot look like one that was read.
 */
#include "platform/settings_store/ConfigManager.h"
#include "platform/win32/code_page.h"
#include "platform/win32/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test processes that run side by side out of each
        // other's folders.
        dir_ = fs::temp_directory_path() /
               ("orvo_settings_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::wstring PathOf(const std::string& name) const {
        return platform::AnsiToWide((dir_ / name).string());
    }
    // The temporary stream closes at the end of its statement, so the file is complete before the
    // caller loads the returned path.
    std::wstring Write(const std::string& name, const std::string& content) const {
        std::ofstream(dir_ / name, std::ios::binary) << content;
        return PathOf(name);
    }
    // A file that cannot be opened reads as an empty string.
    std::string Read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no set order, so the names are sorted to compare with a fixed
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

} // namespace

TEST_F(Settings, EmptyStoreGivesDefaultsAndSettersStick) {
    ConfigManager cfg;
    // Asked with both defaults, as a fixed answer would satisfy one of them.
    EXPECT_TRUE(cfg.GetBool(L"EnableRAWCache", true));
    EXPECT_FALSE(cfg.GetBool(L"EnableRAWCache", false));
    EXPECT_EQ(cfg.GetString(L"RAWBrightness", L"10"), L"10");
    cfg.SetBool(L"EnableRAWCache", false);
    cfg.SetString(L"RAWBrightness", L"-5");
    EXPECT_FALSE(cfg.GetBool(L"EnableRAWCache", true));
    EXPECT_EQ(cfg.GetString(L"RAWBrightness", L"10"), L"-5");
    // A boolean is kept as text, so the string getter sees what SetBool stored.
    EXPECT_EQ(cfg.GetString(L"EnableRAWCache", L""), L"false");
    // A text that is no boolean reads as the default.
    cfg.SetString(L"Other", L"maybe");
    EXPECT_TRUE(cfg.GetBool(L"Other", true));
    EXPECT_FALSE(cfg.GetBool(L"Other", false));
}

TEST_F(Settings, LoadsTheFileFormat) {
    // The byte order mark must go before the line is judged: left in place, it would hide the #
    // and make this a line without an equals sign, which Load refuses.
    const std::wstring path =
        Write("a.cfg", "\xEF\xBB\xBF# written by hand\r\n"
                       "\n"
                       "   \t\n"
                       "  EnableRAWCache = FALSE \r\n"
                       "RAWAutoWB=True\n"
                       "RAWConvertSmall=off\n"
                       "RAWContrast=\t+7\n"
                       "RAWContrast=8\n"
                       "RAWCacheFolder=/photos/cache=1 # not a comment"); // no final line break
    ConfigManager cfg;
    cfg.Load(path);
    EXPECT_FALSE(cfg.GetBool(L"EnableRAWCache", true));
    EXPECT_TRUE(cfg.GetBool(L"RAWAutoWB", false));
    EXPECT_FALSE(cfg.GetBool(L"RAWConvertSmall", true));
    EXPECT_EQ(cfg.GetString(L"RAWContrast", L""), L"8") << "the last line of a key wins";
    // Only the first equals sign splits the line, and a # inside a value is kept.
    EXPECT_EQ(cfg.GetString(L"RAWCacheFolder", L""), L"/photos/cache=1 # not a comment");
    EXPECT_EQ(cfg.GetString(L"written by hand", L"-"), L"-");
    cfg.Load(Write("b.cfg", "RAWCacheFolder=Caf\xC3\xA9 \xE9t\xE9\n")); // UTF-8, then Latin-1
    // Both spellings give the same letter: C3 A9 is its UTF-8 form, while E9 followed by "t" is
    // not valid UTF-8 and is taken as Latin-1.
    EXPECT_EQ(cfg.GetString(L"RAWCacheFolder", L""), L"Caf\u00e9 \u00e9t\u00e9");
    EXPECT_EQ(cfg.GetString(L"RAWContrast", L"-"), L"-") << "a load replaces every setting";
    cfg.Load(Write("c.cfg", "RAWCacheFolder=\n"));
    // A key with an empty value counts as set, so the default is not used.
    EXPECT_EQ(cfg.GetString(L"RAWCacheFolder", L"default"), L"");
}

TEST_F(Settings, BadLinesAreRefusedWithFileAndLine) {
    struct Case {
        const char* content;
        int line;
    };
    // Some cases put a good line before the bad one, so that the line number and the untouched
    // store are both tested. "Name=value" is refused because of its key, although SetString takes
    // names such as "Other": files are held to the known keys.
    const Case cases[] = {
        {"RAWBrightness=1\nno equals sign\n", 2},
        {"# fine\n\n = value\n", 3},
        {"EnableRAWCache=maybe\n", 1},
        {"RAWAutoWB=on\r\nRAWConvertSmall=\n", 2},
        {"RAWAutoWB=1\nRAWAutoWB=2\n", 2},
        {"RAWBrightness=1\nrawcontrast=9\n", 2}, // keys are case-sensitive
        {"Name=value\n", 1},
        {"RAWContrast=1.5\n", 1},
    };
    for (const Case& c : cases) {
        const std::wstring path = Write("bad.cfg", c.content);
        ConfigManager cfg;
        // A load replaces the whole store, so this key would vanish if Load cleared or filled it
        // before the last line had been checked.
        cfg.SetString(L"Kept", L"yes");
        try {
            cfg.Load(path);
            ADD_FAILURE() << c.content << " was loaded";
        } catch (const platform::FormatError& e) {
            const std::string where =
                platform::WideToAnsi(path) + ":" + std::to_string(c.line) + ":";
            EXPECT_EQ(std::string(e.what()).rfind(where, 0), 0u) << e.what();
        }
        EXPECT_EQ(cfg.GetString(L"Kept", L""), L"yes") << "a refused file changes nothing";
    }
}

TEST_F(Settings, BooleansReadOneWayInFilesSettersAndGetters) {
    const std::pair<const char*, bool> words[] = {{"true", true}, {"Yes", true},    {"ON", true},
                                                  {"1", true},    {"FALSE", false}, {"no", false},
                                                  {"Off", false}, {"0", false}};
    for (const auto& [word, value] : words) {
        ConfigManager from_file;
        from_file.Load(Write("b.cfg", std::string("RAWAutoWB=") + word + "\n"));
        ConfigManager from_setter;
        from_setter.SetString(L"RAWAutoWB", platform::AnsiToWide(word));
        // The default is the opposite of the expected value, so a word that is not understood
        // fails the check.
        EXPECT_EQ(from_file.GetBool(L"RAWAutoWB", !value), value) << word;
        EXPECT_EQ(from_setter.GetBool(L"RAWAutoWB", !value), value) << word;
    }
}

TEST_F(Settings, UnreadableFilesRaiseIOError) {
    ConfigManager cfg;
    EXPECT_THROW(cfg.Load(PathOf("missing.cfg")), platform::IOError);
    // The folder exists, so this is a different failure from the missing file above.
    EXPECT_THROW(cfg.Load(platform::AnsiToWide(dir_.string())), platform::IOError);
    // 2,097,152 characters of one comment line: nothing in the text is wrong, so the refusal can
    // only come from its size, and it is a FormatError because the file itself can be read.
    EXPECT_THROW(cfg.Load(Write("big.cfg", std::string(size_t{1} << 21, '#'))),
                 platform::FormatError);
}

TEST_F(Settings, SaveThenLoadGivesTheSameSettings) {
    ConfigManager cfg;
    cfg.SetBool(L"EnableRAWCache", false);
    cfg.SetBool(L"RAWAutoWB", true);
    cfg.SetString(L"RAWBrightness", L"-5");
    // Holds what a careless writer or reader would damage: an accent, inner spaces, # and =, and a
    // character that takes four bytes in UTF-8.
    cfg.SetString(L"RAWCacheFolder", L"/m\u00e9dia/cache # = here \U0001F4F7");
    const std::wstring path = PathOf("orvo.cfg");
    cfg.Save(path);
    EXPECT_EQ(Files(), std::vector<std::string>{"orvo.cfg"}) << "no temporary file is left";

    ConfigManager loaded;
    loaded.Load(path);
    // The two defaults differ, so a key missing from both stores does not pass as equal.
    for (const wchar_t* key :
         {L"EnableRAWCache", L"RAWAutoWB", L"RAWBrightness", L"RAWCacheFolder"})
        EXPECT_EQ(loaded.GetString(key, L"<unset>"), cfg.GetString(key, L"")) << key;
    const std::string text = Read("orvo.cfg");
    // The leading line break proves that the key starts its line.
    EXPECT_NE(text.find("\nEnableRAWCache=false\n"), std::string::npos) << text;
}

TEST_F(Settings, UnstorableSettingsAreRefused) {
    ConfigManager cfg;
    // Values that a file could not give back: "#key" would read as a comment, "a=b" would split
    // into key "a", outer spaces would be trimmed, and a line break would end the line. The lone
    // surrogate D800 has no UTF-8 form.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"", L"x"},
        {L"#key", L"x"},
        {L"a=b", L"x"},
        {L" key", L"x"},
        {L"key", L"x "},
        {L"key", L"two\nlines"},
        {L"key", L"cr\r"},
        {L"EnableRAWCache", L"maybe"},
        {L"key", std::wstring(1, wchar_t(0xD800))},
    };
    for (const auto& [key, value] : cases)
        EXPECT_THROW(cfg.SetString(key, value), platform::ArgumentError) << key << "=" << value;
    // The refused calls for this key must leave no value behind.
    EXPECT_EQ(cfg.GetString(L"key", L"unset"), L"unset");
}

TEST_F(Settings, SaveReplacesTheFileWhole) {
    const std::wstring path = Write("orvo.cfg", "Old=1\n");
    ::chmod((dir_ / "orvo.cfg").c_str(), 0640);
    ConfigManager cfg;
    cfg.SetString(L"RAWContrast", L"2");
    cfg.Save(path);
    // Comparing the whole text shows that "Old=1" is gone: Save writes the store and does not
    // merge it with the old file.
    EXPECT_EQ(Read("orvo.cfg"), "# Orvo settings: key=value lines, UTF-8\nRAWContrast=2\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "orvo.cfg").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the file keeps its permissions";

    // A target that cannot be replaced (a folder) fails the save, leaves it and nothing else.
    fs::create_directory(dir_ / "folder.cfg");
    EXPECT_THROW(cfg.Save(PathOf("folder.cfg")), platform::IOError);
    EXPECT_TRUE(fs::is_directory(dir_ / "folder.cfg"));
    EXPECT_THROW(cfg.Save(PathOf("no-such-folder/orvo.cfg")), platform::IOError);
    // The exact list also shows that neither failed save left a temporary file.
    EXPECT_EQ(Files(), (std::vector<std::string>{"folder.cfg", "orvo.cfg"}));
}

// The tool shares one store between its worker threads; the thread sanitizer build checks the
// locking, this build that readers always see a whole value.
TEST_F(Settings, ReadersAndWritersOnSeveralThreads) {
    ConfigManager cfg;
    const std::wstring path = PathOf("shared.cfg");
    cfg.SetString(L"RAWBrightness", L"10");
    // The file holds "10", one of the two values the readers accept, so a reload during the test
    // stays within them.
    cfg.Save(path);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&cfg] {
            for (int i = 0; i < 2000; ++i) {
                // The empty default would show up here if a reader caught the store cleared in the
                // middle of a load.
                const std::wstring v = cfg.GetString(L"RAWBrightness", L"");
                ASSERT_TRUE(v == L"10" || v == L"-20") << v;
                cfg.GetBool(L"EnableRAWCache", true);
            }
        });
    threads.emplace_back([&cfg, &path] {
        for (int i = 0; i < 200; ++i) {
            cfg.SetString(L"RAWBrightness", i % 2 ? L"10" : L"-20");
            // Loads at i = 0, 50, 100 and 150, all even, so each comes just after "-20" was set
            // and really changes the value back to "10".
            if (i % 50 == 0)
                cfg.Load(path);
        }
    });
    // The threads hold references to `cfg` and `path`, so they must end before those go out of
    // scope.
    for (std::thread& t : threads)
        t.join();
}
