#include "photo/settings.h"

#include "terminal/terminal_text.h"

#include <orvo/image_object/COVImage.h>
#include <orvo/platform/settings_store/settings_file.h>
#include <orvo/platform/settings_store/settings_keys.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace orvo {

std::string SettingsHelp() {
    std::string help = "RAW settings (read when a RAW file is decoded):\n"
                       "  --config FILE        settings file to use (default: "
                       "$XDG_CONFIG_HOME/orvo/settings.conf\n"
                       "                       or ~/.config/orvo/settings.conf, when it exists)\n"
                       "  --set KEY=VALUE      set one setting for this run; keys:\n";
    // KEY=VALUES in a column, then what the key does, its words wrapped within 79 columns.
    const std::string indent(23, ' '), text_indent(indent.size() + 28, ' ');
    for (const settings_store::Key* key : settings_store::kKeys) {
        std::string line = indent + Utf8(key->name) + "=" + std::string(key->values);
        line.resize(std::max(line.size() + 1, text_indent.size()), ' ');
        std::string text(key->help);
        if (!key->default_value.empty())
            text += " (default " + Utf8(key->default_value) + ")";
        bool first_word = true;
        for (size_t at = 0; at < text.size();) {
            const size_t end = std::min(text.find(' ', at), text.size());
            const std::string word = text.substr(at, end - at);
            if (!first_word && line.size() + 1 + word.size() > 79) {
                help += line + "\n";
                line = text_indent + word;
            } else {
                line += (first_word ? "" : " ") + word;
            }
            first_word = false;
            at = end + 1;
        }
        help += line + "\n";
    }
    return help +
           "                       booleans: true/false, yes/no, on/off or 1/0; keys and values\n"
           "                       are those of the settings file, and checked alike\n";
}

bool SettingsOptions::Take(ArgReader& in) {
    if (auto file = in.Value("--config")) {
        config_file_ = *file;
        return true;
    }
    if (auto set = in.Value("--set")) {
        auto setting = settings_store::SplitSetting(*set);
        if (!setting)
            throw UsageError("--set needs KEY=VALUE, not '" + *set + "'");
        sets_.push_back(std::move(*setting));
        return true;
    }
    return false;
}

void SettingsOptions::Apply(ConfigManager& cfg) const {
    std::string file = config_file_.value_or("");
    if (!config_file_) {
        const std::string user_file = DefaultSettingsFile();
        std::error_code ec;
        if (!user_file.empty() && std::filesystem::is_regular_file(user_file, ec))
            file = user_file;
    }
    // The tool's settings file holds the libraries' settings only, each of its key's kind: an
    // unknown key (a misspelt one) or a bad value is refused with its line.
    if (!file.empty()) {
        try {
            for (const auto& [key, value] :
                 settings_store::ParseSettingsFile(settings_store::ReadSettingsFile(file), file,
                                                   settings_store::Keys::OfTheTable))
                cfg.SetString(key, value);
        } catch (const std::exception& e) {
            throw SettingsError(std::string("settings file: ") + e.what());
        }
    }
    SetToolDefaults(cfg);
    // The rule of the settings file's lines, for each --set in its turn.
    for (const auto& [key, value] : sets_) {
        if (const std::string why = settings_store::WhyNotSetting(key, value); !why.empty())
            throw SettingsError("--set: " + why);
        try {
            cfg.SetString(key, value);
        } catch (const std::exception& e) {
            throw SettingsError(std::string("--set: ") + e.what());
        }
    }
}

void SetToolDefaults(ConfigManager& cfg) {
    // Every camera's RAW files go to the RAW road, and a cache file serves only the settings
    // that decoded it (so that a --set shows its effect), unless the file says otherwise (a line
    // break is no value a setting holds, so it marks the key as unset).
    for (const auto& [key, tool_default] :
         {std::pair{&settings_store::kRawExtensions, COVImage::CameraRawNames()},
          std::pair{&settings_store::kRawCacheFollowsSettings, L"true"}}) {
        const std::wstring name(key->name);
        if (cfg.GetString(name, L"\n") == L"\n")
            cfg.SetString(name, tool_default);
    }
}

std::string DefaultSettingsFile() {
    namespace fs = std::filesystem;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    fs::path folder;
    if (xdg != nullptr && *xdg == '/')
        folder = xdg;
    else if (home != nullptr && *home != '\0')
        folder = fs::path(home) / ".config";
    else
        return "";
    return (folder / "orvo" / "settings.conf").native();
}

std::string RawDecodingText(const ConfigManager& cfg) {
    std::string text;
    for (const settings_store::Key* key :
         {&settings_store::kRawConvertSmall, &settings_store::kRawAutoWB,
          &settings_store::kRawBrightness, &settings_store::kRawContrast})
        text += " " + Utf8(key->name) + "=" +
                Utf8(cfg.GetString(std::wstring(key->name), std::wstring(key->default_value)));
    return text;
}

} // namespace orvo
