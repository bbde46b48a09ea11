// The RAW settings a picture is loaded with: the user's settings file, or the one of --config,
// then each --set KEY=VALUE in order.
#pragma once

#include "terminal/args.h"

#include <orvo/platform/settings_store/ConfigManager.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvo {

class SettingsOptions {
public:
    // Takes --config FILE or --set KEY=VALUE when it is the current argument.
    bool Take(ArgReader& in);

    // Fills `cfg`; raises SettingsError for a settings file that cannot be used and for a --set
    // that names an unknown key or a value not of its key's kind, by the file's rule.
    void Apply(ConfigManager& cfg) const;

private:
    std::optional<std::string> config_file_;
    std::vector<std::pair<std::wstring, std::wstring>> sets_;
};

// Sets the tool's own defaults of the keys that `cfg` leaves unset: every camera RAW name takes
// the RAW road, and a RAW cache file serves only the settings that decoded it.
void SetToolDefaults(ConfigManager& cfg);

// $XDG_CONFIG_HOME/orvo/settings.conf, or ~/.config/orvo/settings.conf; "" without a home.
std::string DefaultSettingsFile();

// The settings that shape a RAW file's decoding, as a text (" RAWConvertSmall=true ..."): two
// decodings of one file with equal texts give the same picture.
std::string RawDecodingText(const ConfigManager& cfg);

// The lines of the settings help shared by the commands that load pictures, made from the
// settings table.
std::string SettingsHelp();

} // namespace orvo
