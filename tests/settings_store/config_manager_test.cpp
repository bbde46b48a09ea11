/*
 * Checks the settings store through its public calls: setters and getters, the key=value file
 * format, saving, refusal of bad input, and use from several threads. The fixture gives each test
 * a folder of its own, where tests write files byte for byte and hand their paths to Load and Save
 * as wide strings. Most tests compare with literal values, while the random one keeps a std::map
 * beside the store and compares the two after each step. Failures are told apart by type:
 * ArgumentError for what a setter is given, FormatError for what a file holds, IOError for what
 * the file system denies.
 */
#include "platform/settings_store/ConfigManager.h"
#include "platform/settings_store/settings_file.h"
#include "platform/win32/code_page.h"
#include "platform/win32/errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time out of each
        // other's files.
        dir_ = fs::temp_directory_path() /
               ("orvo_settings_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::wstring PathOf(const std::string& name) const {
        return platform::AnsiToWide((dir_ / name).string());
    }
    // The stream is a temporary, so the file is flushed and closed before its path is returned. An
    // existing file is truncated, which lets a loop reuse one name.
    std::wstring Write(const std::string& name, const std::string& content) const {
        std::ofstream(dir_ / name, std::ios::binary) << content;
        return PathOf(name);
    }
    // A file that cannot be opened reads as an empty string, so the caller's comparison fails
    // instead of this helper throwing.
    std::string Read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename().string());
        // A directory iterator promises no order, so the names are sorted to compare with a
        // literal list. Folders are listed as well as files.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

} // namespace

TEST_F(Settings, EmptyStoreGivesDefaultsAndSettersStick) {
    ConfigManager cfg;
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
    // Both defaults are tried, because a getter that gave one fixed answer would pass either check
    // alone.
    EXPECT_TRUE(cfg.GetBool(L"Other", true));
    EXPECT_FALSE(cfg.GetBool(L"Other", false));
}

TEST_F(Settings, LoadsTheFileFormat) {
    // The lines cover a byte order mark before a comment, CRLF and LF endings, blank lines, blanks
    // around key and value, mixed case and a repeated key.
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
    // The default passed is the opposite of the expected value, so a key that was not loaded fails
    // the check.
    EXPECT_FALSE(cfg.GetBool(L"EnableRAWCache", true));
    EXPECT_TRUE(cfg.GetBool(L"RAWAutoWB", false));
    EXPECT_FALSE(cfg.GetBool(L"RAWConvertSmall", true));
    EXPECT_EQ(cfg.GetString(L"RAWContrast", L""), L"8") << "the last line of a key wins";
    // The line splits at its first equals sign only, and a # after the start of a line belongs to
    // the value.
    EXPECT_EQ(cfg.GetString(L"RAWCacheFolder", L""), L"/photos/cache=1 # not a comment");
    EXPECT_EQ(cfg.GetString(L"written by hand", L"-"), L"-");
    // The bytes C3 A9 form one UTF-8 character, but E9 followed by t does not, so it is read as
    // Latin-1. The fallback works within a line: both spellings of the same letter must come out
    // alike.
    cfg.Load(Write("b.cfg", "RAWCacheFolder=Caf\xC3\xA9 \xE9t\xE9\n")); // UTF-8, then Latin-1
    EXPECT_EQ(cfg.GetString(L"RAWCacheFolder", L""), L"Caf\u00e9 \u00e9t\u00e9");
    EXPECT_EQ(cfg.GetString(L"RAWContrast", L"-"), L"-") << "a load replaces every setting";
    cfg.Load(Write("c.cfg", "RAWCacheFolder=\n"));
    // A key with nothing after the equals sign is set to the empty string, which is not the same
    // as unset, so the default is not used.
    EXPECT_EQ(cfg.GetString(L"RAWCacheFolder", L"default"), L"");
}

// The store refuses only lines that are no settings; a program that wants the settings table's
// keys alone (the orvo tool) asks the file reader for them, and unknown keys and values not of
// their kind are refused too, with the file and line.
TEST_F(Settings, BadLinesAreRefusedWithFileAndLine) {
    struct Case {
        const char* content;
        int line;
        // Tells whether Load throws too. The strict reading further down must refuse every case.
        bool refused_by_the_store;
    };
    const Case cases[] = {
        {"RAWBrightness=1\nno equals sign\n", 2, true},
        {"# fine\n\n = value\n", 3, true},
        {"EnableRAWCache=maybe\n", 1, false},
        {"RAWAutoWB=on\r\nRAWConvertSmall=\n", 2, false},
        {"RAWAutoWB=1\nRAWAutoWB=2\n", 2, false},
        {"RAWBrightness=1\nrawcontrast=9\n", 2, false}, // keys are case-sensitive
        {"Name=value\n", 1, false},
        {"RAWContrast=1.5\n", 1, false},
    };
    for (const Case& c : cases) {
        const std::wstring path = Write("bad.cfg", c.content);
        const std::string where = platform::WideToAnsi(path) + ":" + std::to_string(c.line) + ":";
        ConfigManager cfg;
        // This setting is in no file, so its fate shows whether Load replaced the settings or left
        // them alone.
        cfg.SetString(L"Kept", L"yes");
        try {
            cfg.Load(path);
            EXPECT_FALSE(c.refused_by_the_store) << c.content << " was loaded";
            EXPECT_EQ(cfg.GetString(L"Kept", L""), L"") << "the file's settings replace all";
        } catch (const platform::FormatError& e) {
            EXPECT_TRUE(c.refused_by_the_store) << e.what();
            // Searching backwards from position 0 can match only at the start, so this asks
            // whether the message begins with file and line.
            EXPECT_EQ(std::string(e.what()).rfind(where, 0), 0u) << e.what();
            EXPECT_EQ(cfg.GetString(L"Kept", L""), L"yes") << "a refused file changes nothing";
        }
        const std::string bytes = settings_store::ReadSettingsFile(platform::WideToAnsi(path));
        try {
            // The bytes carry no file name, so the path is passed along for the error message.
            // Returning normally is the failure here.
            settings_store::ParseSettingsFile(bytes, platform::WideToAnsi(path),
                                              settings_store::Keys::OfTheTable);
            ADD_FAILURE() << c.content << " was read as the settings table's";
        } catch (const platform::FormatError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(where, 0), 0u) << e.what();
        }
    }
}

// A host's own settings, and values the libraries would not take, go through Save and Load as
// they were set: many random sequences of SetString, Save and Load over keys of the table and
// others, values of every kind and odd characters. A setting the store refuses leaves it as it
// was; the store and a model of it agree after each step.
TEST_F(Settings, WhatSaveWritesLoadReadsBack) {
    // The last four keys can never be stored: a leading blank, an equals sign, a leading # and an
    // empty key would not read back as they were. They have to stay unset throughout.
    const std::wstring keys[] = {L"EnableRAWCache",
                                 L"RAWBrightness",
                                 L"RAWCacheFolder",
                                 L"HostWindowWidth",
                                 L"host.recent.1",
                                 L"K\u00e9y \U0001F4F7",
                                 L"x#y",
                                 L"tab\tinside",
                                 L" lead",
                                 L"a=b",
                                 L"#c",
                                 L""};
    // Some of these are refused alone but can be stored once joined: "trail " ends in a blank,
    // while "trail true" does not.
    const std::wstring values[] = {L"true",      L"maybe",
                                   L"-5",        L"abc",
                                   L"",          L"800",
                                   L"a=b=c",     L"# not a comment",
                                   L"caf\u00e9", L"\u00ff\u20ac\U0001F4F7",
                                   L"x\ty",      L"\x01\x7f",
                                   L"trail ",    L"two\nlines",
                                   L"\xFEFF"};
    // The fixed seed repeats the same sequences on each run with the same standard library, so the
    // numbers in a failure message can be replayed.
    std::mt19937 random(27);
    const std::wstring path = PathOf("host.cfg");
    for (int sequence = 0; sequence < 200; ++sequence) {
        ConfigManager cfg;
        std::map<std::wstring, std::wstring> model;
        const int steps = std::uniform_int_distribution<int>(1, 30)(random);
        for (int step = 0; step < steps; ++step) {
            // Of ten equally likely draws, 0 to 6 set a value, 7 and 8 save, and 9 saves and
            // loads.
            const int what = std::uniform_int_distribution<int>(0, 9)(random);
            if (what < 7) {
                const std::wstring& key = keys[random() % std::size(keys)];
                std::wstring value = values[random() % std::size(values)];
                if (random() % 3 == 0)
                    value += values[random() % std::size(values)];
                try {
                    cfg.SetString(key, value);
                    // Reached only if SetString did not throw, so a refused setting leaves the
                    // model as it was.
                    model.insert_or_assign(key, value);
                } catch (const platform::ArgumentError&) {
                    // Refused: a key or value no file line can hold as it is.
                }
            } else if (what < 9) {
                cfg.Save(path);
            } else if (fs::exists(fs::path(platform::WideToAnsi(path)))) {
                // All sequences share one path, so the file may hold an earlier sequence's
                // settings. Saving first makes the load bring back this store's own, which the
                // model describes.
                cfg.Save(path);
                cfg.Load(path);
            }
            // All keys are compared, not just the one touched, to catch a step that disturbs
            // another setting.
            for (const std::wstring& key : keys) {
                const auto it = model.find(key);
                // No value or pair of joined values can spell <unset>, so it stands for a missing
                // key without doubt.
                ASSERT_EQ(cfg.GetString(key, L"<unset>"),
                          it == model.end() ? L"<unset>" : it->second)
                    << "sequence " << sequence << " step " << step;
            }
        }
        cfg.Save(path);
        // A second, empty store can have its values only from the file.
        ConfigManager loaded;
        loaded.Load(path);
        for (const auto& [key, value] : model)
            ASSERT_EQ(loaded.GetString(key, L"<unset>"), value) << "sequence " << sequence;
        // Keys that were refused or never drawn must not turn up in the file either.
        for (const std::wstring& key : keys) {
            if (!model.contains(key)) {
                ASSERT_EQ(loaded.GetString(key, L"<unset>"), L"<unset>");
            }
        }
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
        // With the opposite value as default, a word that is not understood gives the wrong answer
        // and fails.
        EXPECT_EQ(from_file.GetBool(L"RAWAutoWB", !value), value) << word;
        EXPECT_EQ(from_setter.GetBool(L"RAWAutoWB", !value), value) << word;
    }
}

TEST_F(Settings, UnreadableFilesRaiseIOError) {
    ConfigManager cfg;
    EXPECT_THROW(cfg.Load(PathOf("missing.cfg")), platform::IOError);
    // The path exists but is a folder, which must fail as a read does and not pass for an empty
    // file.
    EXPECT_THROW(cfg.Load(platform::AnsiToWide(dir_.string())), platform::IOError);
    // These 2,097,152 bytes are one long comment line, so no setting in them is at fault. The file
    // can be opened and read, hence a FormatError.
    EXPECT_THROW(cfg.Load(Write("big.cfg", std::string(size_t{1} << 21, '#'))),
                 platform::FormatError);
}

TEST_F(Settings, SaveThenLoadGivesTheSameSettings) {
    ConfigManager cfg;
    cfg.SetBool(L"EnableRAWCache", false);
    cfg.SetBool(L"RAWAutoWB", true);
    cfg.SetString(L"RAWBrightness", L"-5");
    // The value mixes an accented letter, a #, an equals sign and a character beyond 16 bits, all
    // of which the file must carry unchanged.
    cfg.SetString(L"RAWCacheFolder", L"/m\u00e9dia/cache # = here \U0001F4F7");
    const std::wstring path = PathOf("orvo.cfg");
    cfg.Save(path);
    EXPECT_EQ(Files(), std::vector<std::string>{"orvo.cfg"}) << "no temporary file is left";

    ConfigManager loaded;
    loaded.Load(path);
    // The two defaults differ on purpose: a key missing from both stores would otherwise compare
    // equal.
    for (const wchar_t* key :
         {L"EnableRAWCache", L"RAWAutoWB", L"RAWBrightness", L"RAWCacheFolder"})
        EXPECT_EQ(loaded.GetString(key, L"<unset>"), cfg.GetString(key, L"")) << key;
    const std::string text = Read("orvo.cfg");
    // The line break in front shows that the setting starts a line of its own, after the header.
    EXPECT_NE(text.find("\nEnableRAWCache=false\n"), std::string::npos) << text;
}

TEST_F(Settings, UnstorableSettingsAreRefused) {
    ConfigManager cfg;
    // Each pair would be lost or altered in a file: #key would read as a comment, a=b would split
    // after a, outer blanks would be trimmed, and a line break would end the value early. The lone
    // surrogate D800 has no UTF-8 form.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"", L"x"},       {L"#key", L"x"},
        {L"a=b", L"x"},    {L" key", L"x"},
        {L"key", L"x "},   {L"key", L"two\nlines"},
        {L"key", L"cr\r"}, {L"key", std::wstring(1, wchar_t(0xD800))},
    };
    for (const auto& [key, value] : cases)
        EXPECT_THROW(cfg.SetString(key, value), platform::ArgumentError) << key << "=" << value;
    EXPECT_EQ(cfg.GetString(L"key", L"unset"), L"unset");
}

TEST_F(Settings, SaveReplacesTheFileWhole) {
    const std::wstring path = Write("orvo.cfg", "Old=1\n");
    ::chmod((dir_ / "orvo.cfg").c_str(), 0640);
    ConfigManager cfg;
    cfg.SetString(L"RAWContrast", L"2");
    cfg.Save(path);
    // The exact text shows that Old=1 is gone: Save writes the store's settings and does not merge
    // them with the file's.
    EXPECT_EQ(Read("orvo.cfg"), "# Orvo settings: key=value lines, UTF-8\nRAWContrast=2\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "orvo.cfg").c_str(), &st), 0);
    // The mask drops the file type bits, leaving only the permissions to compare.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the file keeps its permissions";

    // A target that cannot be replaced (a folder) fails the save, leaves it and nothing else.
    fs::create_directory(dir_ / "folder.cfg");
    EXPECT_THROW(cfg.Save(PathOf("folder.cfg")), platform::IOError);
    EXPECT_TRUE(fs::is_directory(dir_ / "folder.cfg"));
    EXPECT_THROW(cfg.Save(PathOf("no-such-folder/orvo.cfg")), platform::IOError);
    // The extra parentheses stop the macro from splitting its arguments at the comma in the
    // braces. The list also shows that no temporary file stayed and that the absent folder was not
    // created.
    EXPECT_EQ(Files(), (std::vector<std::string>{"folder.cfg", "orvo.cfg"}));
}

// The tool shares one store between its worker threads; the thread sanitizer build checks the
// locking, this build that readers always see a whole value.
TEST_F(Settings, ReadersAndWritersOnSeveralThreads) {
    ConfigManager cfg;
    const std::wstring path = PathOf("shared.cfg");
    // Saved before the threads start, so each later Load finds the file and brings back 10, one of
    // the two values readers accept.
    cfg.SetString(L"RAWBrightness", L"10");
    cfg.Save(path);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&cfg] {
            for (int i = 0; i < 2000; ++i) {
                // The empty default exposes a load that clears the store before filling it: a
                // reader in between would get an empty string and fail.
                const std::wstring v = cfg.GetString(L"RAWBrightness", L"");
                ASSERT_TRUE(v == L"10" || v == L"-20") << v;
                // The result is ignored, since the call only adds a second kind of read to run
                // against the writer.
                cfg.GetBool(L"EnableRAWCache", true);
            }
        });
    threads.emplace_back([&cfg, &path] {
        for (int i = 0; i < 200; ++i) {
            // Even rounds store -20 and odd ones 10. The loads come at rounds 0, 50, 100 and 150,
            // all even, so each one really changes the value back to 10.
            cfg.SetString(L"RAWBrightness", i % 2 ? L"10" : L"-20");
            if (i % 50 == 0)
                cfg.Load(path);
        }
    });
    // The threads hold references to the store and the path, so they must end before those go out
    // of scope.
    for (std::thread& t : threads)
        t.join();
}
