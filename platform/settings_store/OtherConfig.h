// Paths the host derives from its settings.
#pragma once

#include "platform/settings_store/ConfigManager.h"

#include <string>

class OtherConfig {
public:
    // The path of the RAW cache file for a RAW file: in the folder of the setting
    // "RAWCacheFolder" (empty or absent: $XDG_CACHE_HOME or ~/.cache, then "orvo/raw-cache"),
    // which is created when missing, named after the file's base name and a hash of its absolute
    // path, ending in ".jpg". The same name always gives the same path.
    static std::wstring GetRawCacheFilename(const std::wstring& raw_filename, ConfigManager& cfg);
};
