// Paths the host derives from its settings.
#pragma once

#include "../../orvo_export.h"

#include "ConfigManager.h"

#include <cstdint>
#include <string>

class ORVO_EXPORT OtherConfig {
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

    // A cache file belongs to one state of its RAW file and to the settings that decoded it.
    // The key of that state: the RAW file's size, modification time, device and inode, and the
    // decoder's flag word, brightness and contrast; "" when the RAW file cannot be examined (it
    // is gone), which no entry matches.
    static std::wstring GetRawCacheKey(const std::wstring& raw_filename, uint32_t flags,
                                       int32_t brightness, int32_t contrast);
    // True when the cache file at `cache_filename` is the very file recorded with `key`; false
    // for any other key, a cache file written since, or one recorded with nothing.
    static bool IsRawCacheEntryCurrent(const std::wstring& cache_filename, const std::wstring& key);
    // Records that the cache file just written at `cache_filename` holds the picture of `key`
    // (in "<cache file>.key", replaced whole). A record that cannot be written leaves the entry
    // a miss; the reason goes to the debug trace.
    static void RecordRawCacheEntry(const std::wstring& cache_filename, const std::wstring& key);
};
