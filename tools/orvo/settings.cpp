/*
 * Gathers --config and --set from a command line and applies them to the configuration that RAW
 * decoding reads. Take only records the options; Apply later loads the settings file and then sets
 * the recorded pairs over it, so a pair wins over the file. Pairs are checked against a table of
 * known keys, while of the file's values only the two whole numbers are checked here. A bad --set
 * raises UsageError, a bad file SettingsError.
 */
#include "settings.h"

#include "terminal_text.h"

#include "platform/win32/number_parse.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace orvo {

namespace {

// Decides how Set checks a value: Bool and Int must parse, Text is taken as it is.
enum class Kind { Bool, Int, Text };

struct Key {
    const char* name;
    Kind kind;
};

// The settings the image object reads when it loads a RAW file, and the cache folder.
constexpr Key kKeys[] = {
    {"EnableRAWCache", Kind::Bool}, {"RAWConvertSmall", Kind::Bool}, {"RAWAutoWB", Kind::Bool},
    {"RAWBrightness", Kind::Int},   {"RAWContrast", Kind::Int},      {"RAWCacheFolder", Kind::Text},
};

const Key* FindKey(const std::string& name) {
    for (const Key& key : kKeys) {
        if (name == key.name)
            return &key;
    }
    return nullptr;
}

// Takes its argument by value because it lowercases it in place, so "Yes" and "ON" are accepted.
// Any other word, and an empty text, gives nullopt, which is distinct from a parsed false.
std::optional<bool> ParseBool(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (text == "true" || text == "yes" || text == "on" || text == "1")
        return true;
    if (text == "false" || text == "no" || text == "off" || text == "0")
        return false;
    return std::nullopt;
}

// The number check the image object makes when it reads the key, made before any file is read.
std::string WhyNotInt(const std::wstring& text) {
    try {
        platform::ParseInt32(text);
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Checks one pair and stores it. A name outside the table is refused with the list of known ones,
// since a misspelt key would otherwise be stored without any effect.
void Set(ConfigManager& cfg, const std::string& name, const std::string& value) {
    const Key* key = FindKey(name);
    if (key == nullptr) {
        std::string known;
        for (const Key& k : kKeys)
            known += std::string(known.empty() ? "" : ", ") + k.name;
        throw UsageError("--set: unknown setting '" + name + "' (known: " + known + ")");
    }
    switch (key->kind) {
    case Kind::Bool: {
        const auto b = ParseBool(value);
        if (!b)
            throw UsageError("--set " + name + ": '" + value + "' is not true or false");
        cfg.SetBool(Wide(name), *b);
        break;
    }
    case Kind::Int:
        if (!WhyNotInt(Wide(value)).empty())
            throw UsageError("--set " + name + ": '" + value + "' is not a whole number");
        // The number is stored as the text it came in; the parse above serves only as a check.
        cfg.SetString(Wide(name), Wide(value));
        break;
    case Kind::Text:
        cfg.SetString(Wide(name), Wide(value));
        break;
    }
}

} // namespace

// This text is written by hand and not built from kKeys, so a key added to or removed from the
// table must be changed here too.
const char* const kSettingsHelp =
    "RAW settings (read when a RAW file is decoded):\n"
    "  --config FILE        settings file to use (default: $XDG_CONFIG_HOME/orvo/settings.conf\n"
    "                       or ~/.config/orvo/settings.conf, when it exists)\n"
    "  --set KEY=VALUE      set one setting for this run; keys:\n"
    "                       EnableRAWCache=true|false   keep a JPEG copy of each decoded RAW file\n"
    "                       RAWConvertSmall=true|false  decode RAW files at half size (faster)\n"
    "                       RAWAutoWB=true|false        automatic white balance\n"
    "                       RAWBrightness=N             brightness in tenths (default 10)\n"
    "                       RAWContrast=N               contrast in tenths (default 6)\n"
    "                       RAWCacheFolder=DIR          the RAW cache (default:\n"
    "                                                   $XDG_CACHE_HOME or ~/.cache, "
    "orvo/raw-cache)\n";

bool SettingsOptions::Take(ArgReader& in) {
    if (auto file = in.Value("--config")) {
        config_file_ = *file;
        return true;
    }
    if (auto set = in.Value("--set")) {
        // The split is at the first '=', so "RAWCacheFolder=/a=b" gives the value "/a=b". "=x" is
        // refused for its empty key, while "KEY=" passes here with an empty value. Whether the key
        // exists is checked only in Apply.
        const size_t eq = set->find('=');
        if (eq == std::string::npos || eq == 0)
            throw UsageError("--set needs KEY=VALUE, not '" + *set + "'");
        sets_.emplace_back(set->substr(0, eq), set->substr(eq + 1));
        return true;
    }
    return false;
}

void SettingsOptions::Apply(ConfigManager& cfg) const {
    std::string file = config_file_.value_or("");
    // The default file is looked for only without a --config, and its absence is no error. An
    // empty "--config=" therefore loads no file at all, not even the default one.
    if (!config_file_) {
        const std::string user_file = DefaultSettingsFile();
        std::error_code ec;
        if (!user_file.empty() && std::filesystem::is_regular_file(user_file, ec))
            file = user_file;
    }
    if (!file.empty()) {
        try {
            cfg.Load(Wide(file));
        } catch (const std::exception& e) {
            throw SettingsError(std::string("settings file: ") + e.what());
        }
        // Checked now so that a bad number is reported with its file and key before any picture is
        // loaded. A key the file leaves out reads as "0" here and is not complained of.
        for (const char* key : {"RAWBrightness", "RAWContrast"}) {
            const std::wstring value = cfg.GetString(Wide(key), L"0");
            if (const std::string why = WhyNotInt(value); !why.empty())
                throw SettingsError("settings file " + file + ": " + key + ": " + why);
        }
    }
    // Pairs go in command-line order, so when a key is given twice the last one holds.
    for (const auto& [name, value] : sets_)
        Set(cfg, name, value);
}

std::string DefaultSettingsFile() {
    namespace fs = std::filesystem;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    fs::path folder;
    // A relative XDG_CONFIG_HOME is passed over, as the XDG rules ask, and the folder under HOME
    // is used instead.
    if (xdg != nullptr && *xdg == '/')
        folder = xdg;
    else if (home != nullptr && *home != '\0')
        folder = fs::path(home) / ".config";
    else
        return "";
    return (folder / "orvo" / "settings.conf").native();
}

} // namespace orvo
