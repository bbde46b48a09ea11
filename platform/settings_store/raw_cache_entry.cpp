// What a RAW cache file was made from, kept in a small file beside it ("<cache file>.key"; its
// lines and their match in OtherConfig.h). The second line is the key the entry was recorded
// with; the third names the very cache file it was recorded for, so that a cache file written
// afterwards (by another process, with other settings) never passes for the one recorded.
#include "platform/settings_store/OtherConfig.h"

#include "platform/win32/code_page.h"
#include "platform/win32/debug_trace.h"
#include "platform/win32/errors.h"
#include "platform/win32/regular_file.h"
#include "platform/win32/temp_file.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kHeading = "orvo raw cache entry 1\n";
// An entry's file is three short lines; anything longer is no entry.
constexpr size_t kMaxEntryBytes = 512;

// A file's device, inode, size and modification time, or "" when it cannot be examined.
std::string StateOf(const std::string& name) {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0)
        return "";
    char text[128];
    std::snprintf(text, sizeof text, "%llu %llu %lld %lld.%09ld",
                  static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
                  static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
    return text;
}

// The entry's whole text for a key and the cache file as it is now; "" when it cannot be made.
std::string EntryText(const std::string& cache, const std::wstring& key) {
    const std::string state = StateOf(cache);
    if (state.empty() || key.empty())
        return "";
    return std::string(kHeading) + platform::WideToAnsi(key) + "\ncache " + state + "\n";
}

// The record's text; nothing when there is no record, "" when it cannot be read.
std::optional<std::string> ReadEntry(const std::string& name) {
    struct stat st;
    const int fd = platform::OpenRegularFile(name.c_str(), st);
    if (fd < 0 && errno == ENOENT)
        return std::nullopt;
    if (fd < 0)
        return "";
    std::string text(kMaxEntryBytes + 1, '\0');
    const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
    ::close(fd);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

void WriteAll(int fd, std::string_view bytes, const std::string& name) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw platform::IOError(platform::SystemMessage("cannot write " + name, errno));
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

} // namespace

std::wstring OtherConfig::GetRawCacheKey(const std::wstring& raw_filename) {
    const std::optional<std::string> raw = platform::WideToName(raw_filename);
    const std::string state = raw ? StateOf(*raw) : "";
    return state.empty() ? L"" : platform::AnsiToWide("raw " + state);
}

std::wstring OtherConfig::GetRawCacheKey(const std::wstring& raw_filename, uint32_t flags,
                                         int32_t brightness, int32_t contrast) {
    const std::wstring state = GetRawCacheKey(raw_filename);
    if (state.empty())
        return L"";
    char decode[64];
    std::snprintf(decode, sizeof decode, " decode %u %d %d", flags, brightness, contrast);
    return state + platform::AnsiToWide(decode);
}

bool OtherConfig::IsRawCacheEntryCurrent(const std::wstring& cache_filename,
                                         const std::wstring& key) {
    const std::optional<std::string> cache = platform::WideToName(cache_filename);
    if (!cache || key.empty())
        return false;
    const std::optional<std::string> entry = ReadEntry(*cache + ".key");
    if (!entry)
        return true;
    // The record of the very cache file: its heading, a key line, and this file's state.
    const std::string state = StateOf(*cache);
    const std::string cache_line = "cache " + state + "\n";
    const std::string_view text = *entry;
    if (state.empty() || text.size() < kHeading.size() + cache_line.size() ||
        !text.starts_with(kHeading) || !text.ends_with(cache_line))
        return false;
    // One line: the key recorded, which is the key asked for or begins with it and a space.
    const std::string_view recorded =
        text.substr(kHeading.size(), text.size() - kHeading.size() - cache_line.size());
    const std::string wanted = platform::WideToAnsi(key);
    return recorded.find('\n') == recorded.size() - 1 &&
           (recorded == wanted + "\n" || recorded.starts_with(wanted + " "));
}

void OtherConfig::RecordRawCacheEntry(const std::wstring& cache_filename, const std::wstring& key) {
    const std::optional<std::string> cache = platform::WideToName(cache_filename);
    const std::string text = cache ? EntryText(*cache, key) : "";
    if (text.empty())
        return;
    const std::string name = *cache + ".key";
    // Written whole beside the entry's file and renamed over it: a reader sees the old entry or
    // the new one. The cache only saves time, so a failure goes to the trace and is a miss later.
    try {
        platform::TempFile temp = platform::TempFile::CreateBeside(name);
        WriteAll(temp.fd(), text, temp.path());
        if (!temp.Close() || ::rename(temp.path().c_str(), name.c_str()) != 0)
            throw platform::IOError(platform::SystemMessage("cannot write " + name, errno));
        temp.Release();
    } catch (const platform::Error& e) {
        platform::trace::OutputDebugLine(L"RAW cache entry not recorded: " +
                                         platform::AnsiToWide(e.what()));
    }
}
