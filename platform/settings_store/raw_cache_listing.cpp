// The RAW cache folder as a list of entries. A file is taken for an entry's only by its name and
// its key file, never by its look: the folder may be one the user named, holding files of theirs.
#include "platform/settings_store/raw_cache_listing.h"

#include "platform/settings_store/OtherConfig.h"
#include "platform/win32/code_page.h"
#include "platform/win32/errors.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace settings_store {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCacheExtension = ".jpg";
constexpr std::string_view kKeyExtension = ".key";

FileState StateFrom(const struct stat& st) {
    return FileState{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                     static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
                     static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

// The state of a regular file (links are not followed); nothing for anything else.
std::optional<FileState> RegularFileState(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return StateFrom(st);
}

RawFileState StateOfRawFile(const RawCacheRecord& record) {
    struct stat st;
    if (::stat(record.raw_file.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? RawFileState::Gone : RawFileState::Unknown;
    return StateFrom(st) == record.raw ? RawFileState::Current : RawFileState::Changed;
}

// True when `name` is the cache file name that the recorded RAW file's path gives, for one of
// the kinds of picture kept of it.
bool NamedForRecord(const std::string& name, const RawCacheRecord& record, ConfigManager& cfg) {
    const std::string expected = fs::path(platform::WideToAnsi(OtherConfig::GetRawCacheFilename(
                                              platform::NameToWide(record.raw_file), cfg)))
                                     .filename()
                                     .string();
    if (!expected.ends_with(kCacheExtension))
        return false;
    const std::string stem = expected.substr(0, expected.size() - kCacheExtension.size());
    return std::any_of(
        std::begin(kRawCacheVariants), std::end(kRawCacheVariants), [&](std::wstring_view variant) {
            return name == stem + platform::WideToAnsi(variant) + std::string(kCacheExtension);
        });
}

// True for a name of the form cache file names have: "<name>-<16 hex digits><kind>.jpg".
bool HasCacheFileForm(std::string_view name) {
    if (!name.ends_with(kCacheExtension))
        return false;
    name.remove_suffix(kCacheExtension.size());
    for (const std::wstring_view variant : kRawCacheVariants) {
        const std::string kind = platform::WideToAnsi(variant);
        if (kind.empty() || !name.ends_with(kind))
            continue;
        name.remove_suffix(kind.size());
        break;
    }
    constexpr size_t kHashDigits = 16;
    if (name.size() < kHashDigits + 2 || name[name.size() - kHashDigits - 1] != '-')
        return false;
    return std::all_of(name.end() - kHashDigits, name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

std::vector<RawCacheEntry> ListRawCache(ConfigManager& cfg) {
    const fs::path folder = RawCacheFolder(cfg);
    // Entries by the cache file's name: a key file names its cache file, "<name>.key".
    std::map<std::string, RawCacheEntry> entries;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error == std::errc::no_such_file_or_directory)
        return {}; // nothing cached yet
    for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        const bool key = name.ends_with(std::string(kCacheExtension) + std::string(kKeyExtension));
        if (key)
            name.resize(name.size() - kKeyExtension.size());
        if (!HasCacheFileForm(name))
            continue;
        const std::string path = (folder / name).string();
        const std::optional<FileState> state = RegularFileState(it->path().string());
        if (!state)
            continue;
        RawCacheEntry& entry = entries[name];
        entry.cache_file = path;
        if (key) {
            entry.key_file = it->path().string();
            entry.key_seen = *state;
        } else {
            entry.cache_present = true;
            entry.cache_seen = *state;
        }
        entry.bytes += static_cast<uint64_t>(state->size);
    }
    if (error)
        throw platform::IOError(platform::SystemMessage(
            "cannot read the RAW cache folder " + folder.string(), error.value()));

    std::vector<RawCacheEntry> list;
    for (auto& [name, entry] : entries) {
        if (!entry.key_file.empty())
            entry.record = ReadRawCacheRecord(entry.key_file);
        if (entry.record && entry.record->raw_file.empty()) {
            entry.proven = true; // its name has the form, its key file is a record
        } else if (entry.record) {
            entry.proven = NamedForRecord(name, *entry.record, cfg);
            entry.raw_state = StateOfRawFile(*entry.record);
            entry.cache_matches = entry.cache_present && entry.cache_seen == entry.record->cache;
        }
        // The record is written right after its picture; a picture without one has its own.
        entry.modified_s =
            entry.key_file.empty() ? entry.cache_seen.modified_s : entry.key_seen.modified_s;
        list.push_back(std::move(entry));
    }
    return list;
}

bool RemoveRawCacheEntry(const RawCacheEntry& entry, std::string& reason) {
    if (!entry.proven) {
        reason = "not an entry of the RAW cache";
        return false;
    }
    // A file written since the listing (by a run decoding that RAW file now) is not the one
    // listed: the entry is left whole.
    const auto remove = [&](const std::string& path, const FileState& seen) {
        if (RegularFileState(path) != seen) {
            reason = path + " was written since it was listed";
            return false;
        }
        if (::unlink(path.c_str()) == 0 || errno == ENOENT)
            return true;
        reason = platform::SystemMessage("cannot remove " + path, errno);
        return false;
    };
    // The picture first: a key file left alone is a miss.
    return (!entry.cache_present || remove(entry.cache_file, entry.cache_seen)) &&
           remove(entry.key_file, entry.key_seen);
}

} // namespace settings_store
