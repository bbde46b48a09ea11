// What the RAW cache folder holds, for a host that shows or prunes it: its entries (a cache
// file and the key file that records what it was made from), read by the owner of their format.
#pragma once

#include "../../orvo_export.h"

#include "ConfigManager.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings_store {

// A file's state as an entry records it.
struct FileState {
    uint64_t device = 0, inode = 0;
    int64_t size = 0;
    int64_t modified_s = 0, modified_ns = 0;
    bool operator==(const FileState&) const = default;
};

// What a key file says.
struct RawCacheRecord {
    FileState raw;        // the RAW file as it was when decoded
    std::string decode;   // the decoder's settings as recorded: "<flags> <brightness> <contrast>"
    std::string raw_file; // the RAW file's absolute path; "" in a record of the first format,
                          // which named none and which no lookup matches any more
    FileState cache;      // the cache file the record was written for
};

// The record of a key file's text; nothing for a text that is no record.
ORVO_EXPORT std::optional<RawCacheRecord> ParseRawCacheRecord(std::string_view text);
// The record of the key file at `key_file` (read within the size a record may have); nothing
// when it cannot be read or is no record.
ORVO_EXPORT std::optional<RawCacheRecord> ReadRawCacheRecord(const std::string& key_file);

// The names of the kinds of picture kept of one RAW file, before the cache file's ".jpg": the
// settings' own decoding (""), the camera's preview, a decoding at a size the settings do not
// ask for.
inline constexpr std::wstring_view kRawCachePreview = L"-preview";
inline constexpr std::wstring_view kRawCacheHalf = L"-half";
inline constexpr std::wstring_view kRawCacheFull = L"-full";
inline constexpr std::wstring_view kRawCacheVariants[] = {L"", kRawCachePreview, kRawCacheHalf,
                                                          kRawCacheFull};

enum class RawFileState { Current, Changed, Gone, Unknown };

struct RawCacheEntry {
    std::string cache_file;               // the picture's path (it may be gone)
    std::string key_file;                 // its key file's path; "" when it has none
    std::optional<RawCacheRecord> record; // what the key file says, when it is a record
    // The names and the key file prove it an entry of this cache: the key file is a record,
    // and the cache file's name is the one the recorded RAW file's path gives (for a record of
    // the first format, has the form cache files' names have). Only such an entry is ever
    // removed.
    bool proven = false;
    RawFileState raw_state = RawFileState::Unknown; // of the recorded RAW file, now
    bool cache_present = false;                     // the cache file exists
    bool cache_matches = false;                     // and is the very file recorded
    FileState cache_seen, key_seen;                 // the two files as the listing saw them
    uint64_t bytes = 0;                             // of the cache file and the key file
    int64_t modified_s = 0; // when the key file (without one, the cache file) was written
};

// The RAW cache folder of the settings, absolute ("RAWCacheFolder" or the user's cache folder);
// not created.
ORVO_EXPORT std::string RawCacheFolder(const ConfigManager& cfg);

// The entries of the cache folder of `cfg`, sorted by the cache file's name: every regular file
// there named as cache files and key files are. Other files (a user's own, the temporaries of
// writes) are not listed. A folder that cannot be read raises platform::IOError.
ORVO_EXPORT std::vector<RawCacheEntry> ListRawCache(ConfigManager& cfg);

// Removes a proven entry's cache file and key file, when they are still what the listing saw
// (one written since leaves the entry whole). False, with the reason, when one was not removed;
// an entry that is not proven is refused.
ORVO_EXPORT bool RemoveRawCacheEntry(const RawCacheEntry& entry, std::string& reason);

} // namespace settings_store
