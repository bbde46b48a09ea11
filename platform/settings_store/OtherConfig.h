// Paths the host derives from its settings.
#pragma once

#include "platform/settings_store/ConfigManager.h"

#include <string>

class OtherConfig {
public:
    // The path of the RAW cache file for a RAW file: in the folder of the setting
    // "RAWCacheFolder" (empty or absent: $XDG_CACHE_HOME or ~/.cache, then "orvo/raw-cache"; a
    // leading "~/" is the home folder), which is created when missing, named after the file's
    // base name and a hash of its absolute path, ending in ".jpg":
    // "<base name>-<16 hex digits of FNV-1a 64>.jpg". The same name always gives the same path,
    // and files of the same base name in two folders two paths. A folder that cannot be created
    // raises nothing (the cache only saves time): the reason goes to the debug trace, and reading
    // or writing the path then fails as a cache miss does.
    static std::wstring GetRawCacheFilename(const std::wstring& raw_filename, ConfigManager& cfg);
};
