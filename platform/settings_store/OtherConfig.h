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

    // What a cache file was made from is recorded beside it, in "<cache file>.key" (three lines
    // of text, raw_cache_entry.cpp):
    //
    //   orvo raw cache entry 2
    //   raw <device> <inode> <size> <modified s>.<ns> decode <flags> <brightness> <contrast>
    //       file <path>                                      (the same line, shown on two)
    //   cache <device> <inode> <size> <modified s>.<ns>
    //
    // The key of a RAW file's state is "raw <device> <inode> <size> <modified s>.<ns>"; the key
    // of a decoding adds the decoder's flag word, brightness and contrast (" decode 52 10 6") and
    // the RAW file's absolute path (" file /photos/IMG%200042.nef": its bytes outside '!' to '~',
    // and '%', as %XX), by which a listing of the cache (raw_cache_listing.h) finds it again.
    // Records of the first format ("entry 1"), which named no path, match no key.
    // Both are "" when the RAW file cannot be examined (it is gone), which no record matches.
    static std::wstring GetRawCacheKey(const std::wstring& raw_filename);
    static std::wstring GetRawCacheKey(const std::wstring& raw_filename, uint32_t flags,
                                       int32_t brightness, int32_t contrast);
    // Whether the cache file at `cache_filename` may be used for `key`:
    // - with no record beside it, yes (caches written before records existed, or by a host that
    //   records nothing, are used as they are);
    // - with a record, only when the record names this very cache file (one written since is
    //   not the file recorded) and its key is `key`, or starts with `key` and a space: the key of
    //   a state matches the decoding of any settings of that state, the key of a decoding only
    //   the same settings;
    // - never for the key "".
    // Whether the cache file exists and reads is the caller's to find out.
    static bool IsRawCacheEntryCurrent(const std::wstring& cache_filename, const std::wstring& key);
    // Records that the cache file just written at `cache_filename` holds the picture of `key`
    // (in "<cache file>.key", replaced whole). A record that cannot be written (or the key "")
    // leaves an older record in place, which then names another cache file: a miss; the reason
    // goes to the debug trace.
    static void RecordRawCacheEntry(const std::wstring& cache_filename, const std::wstring& key);
};
