// What a RAW cache file was made from, kept in a small file beside it ("<cache file>.key"; its
// lines and their match in OtherConfig.h). The second line is the key the entry was recorded
// with, which ends with the RAW file's absolute path (its bytes outside '!' to '~', and '%', as
// %XX, so that it is one word), by which a listing of the cache finds the file again; the third
// names the very cache file it was recorded for, so that a cache file written afterwards (by
// another process, with other settings) never passes for the one recorded.
#include "platform/settings_store/OtherConfig.h"
#include "platform/settings_store/raw_cache_listing.h"

#include "platform/win32/code_page.h"
#include "platform/win32/debug_trace.h"
#include "platform/win32/errors.h"
#include "platform/win32/regular_file.h"
#include "platform/win32/temp_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace {

constexpr std::string_view kHeading = "orvo raw cache entry 2\n";
// Records of the first format, whose key named no RAW file: no lookup matches them any more.
constexpr std::string_view kFirstHeading = "orvo raw cache entry 1\n";
static_assert(kFirstHeading.size() == kHeading.size());
// An entry's file is three lines, one of them with a path of at most PATH_MAX bytes, each
// written as up to three; anything longer is no entry.
constexpr size_t kMaxEntryBytes = 3 * 4096 + 512;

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

// A path as one line of plain ASCII: every byte of a name survives, whatever its encoding.
std::string EscapedPath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : path) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte > ' ' && byte <= '~' && byte != '%') {
            text += c;
        } else {
            text += '%';
            text += kHex[byte >> 4];
            text += kHex[byte & 15];
        }
    }
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1; // EscapedPath writes capitals only
}

std::optional<std::string> UnescapedPath(std::string_view text) {
    std::string path;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (byte <= ' ' || byte > '~')
            return std::nullopt; // EscapedPath writes no such byte as it is
        if (byte != '%') {
            path += text[i];
            continue;
        }
        const int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
        const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
        if (low < 0)
            return std::nullopt;
        path += static_cast<char>(high << 4 | low);
        i += 2;
    }
    return path;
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
    // The state was taken, so the name is one (WideToName gave it).
    const std::string raw = *platform::WideToName(raw_filename);
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(raw, error);
    const std::string path = (error ? std::filesystem::path(raw) : absolute).lexically_normal();
    return state + platform::AnsiToWide(std::string(decode) + " file " + EscapedPath(path));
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

namespace settings_store {

namespace {

// Takes "<word> " from the front of `text`.
bool Take(std::string_view& text, std::string_view word) {
    if (!text.starts_with(word) || text.size() == word.size() || text[word.size()] != ' ')
        return false;
    text.remove_prefix(word.size() + 1);
    return true;
}

// A decimal number (with a '-' before it for a signed one), then `end`. (std::from_chars would
// leave its templates' code among the library's exported symbols.)
template <typename Number>
bool TakeNumber(std::string_view& text, Number& value, char end) {
    const bool negative = std::is_signed_v<Number> && text.starts_with('-');
    size_t at = negative ? 1 : 0;
    uint64_t magnitude = 0;
    const size_t first = at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const auto digit = static_cast<uint64_t>(text[at] - '0');
        if (magnitude > (UINT64_MAX - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    if (at == first || at >= text.size() || text[at] != end ||
        magnitude > static_cast<uint64_t>(std::numeric_limits<Number>::max()))
        return false;
    value = negative ? -static_cast<Number>(magnitude) : static_cast<Number>(magnitude);
    text.remove_prefix(at + 1);
    return true;
}

// "<device> <inode> <size> <s>.<ns>", then `end` (a blank or the line's end).
bool TakeState(std::string_view& text, FileState& state, char end) {
    if (!TakeNumber(text, state.device, ' ') || !TakeNumber(text, state.inode, ' ') ||
        !TakeNumber(text, state.size, ' ') || !TakeNumber(text, state.modified_s, '.') ||
        !TakeNumber(text, state.modified_ns, end))
        return false;
    return state.size >= 0 && state.modified_ns >= 0 && state.modified_ns < 1000000000;
}

std::string_view TakeLine(std::string_view& text) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

} // namespace

std::optional<RawCacheRecord> ParseRawCacheRecord(std::string_view text) {
    const bool first = text.starts_with(kFirstHeading);
    if (text.size() > kMaxEntryBytes || !(first || text.starts_with(kHeading)) ||
        !text.ends_with('\n'))
        return std::nullopt;
    text.remove_prefix(kHeading.size());
    RawCacheRecord record;
    std::string_view key = TakeLine(text);
    if (!Take(key, "raw") || !TakeState(key, record.raw, ' ') || !Take(key, "decode"))
        return std::nullopt;
    const size_t file = first ? key.size() : key.find(" file ");
    if (file == 0 || file == std::string_view::npos)
        return std::nullopt;
    record.decode = key.substr(0, file);
    if (!first) {
        const std::optional<std::string> path = UnescapedPath(key.substr(file + 6));
        if (!path || path->empty())
            return std::nullopt;
        record.raw_file = *path;
    }
    std::string_view cache = text; // the last line, with its line feed
    if (!Take(cache, "cache") || !TakeState(cache, record.cache, '\n') || !cache.empty())
        return std::nullopt;
    return record;
}

std::optional<RawCacheRecord> ReadRawCacheRecord(const std::string& key_file) {
    return ParseRawCacheRecord(ReadEntry(key_file).value_or(""));
}

} // namespace settings_store
