#include "platform/settings_store/OtherConfig.h"
#include "platform/settings_store/raw_cache_listing.h"

#include "platform/win32/code_page.h"
#include "platform/win32/debug_trace.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A base name longer than this (in UTF-8 bytes) is cut, so that the cache file's name stays
// within the 255 bytes a file name may have.
constexpr size_t kMaxBaseNameBytes = 200;

// Wide text and paths meet through the ANSI code page (UTF-8), never through the locale.
fs::path ToPath(const std::wstring& text) {
    return fs::path(platform::WideToAnsi(text));
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr)
        return found->pw_dir;
    return fs::temp_directory_path().string();
}

// $XDG_CACHE_HOME (taken only when absolute, as the XDG base folders are) or ~/.cache.
fs::path UserCacheFolder() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/')
        return xdg;
    return fs::path(HomeFolder()) / ".cache";
}

fs::path CacheFolder(const ConfigManager& cfg) {
    const std::wstring setting = cfg.GetString(L"RAWCacheFolder", L"");
    if (setting.empty())
        return UserCacheFolder() / "orvo" / "raw-cache";
    if (setting == L"~" || setting.starts_with(L"~/"))
        return fs::path(HomeFolder()) / ToPath(setting.substr(std::min<size_t>(2, setting.size())));
    return ToPath(setting);
}

// The path as one absolute, lexically normal text: the same file named the same way gives the
// same text from any working folder. Links are not followed, so a file needs not exist.
fs::path AbsolutePath(const fs::path& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return (error ? path : absolute).lexically_normal();
}

// FNV-1a, 64 bits: stable across runs, builds and machines, unlike std::hash.
uint64_t Fnv1a64(const std::string& bytes) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : bytes) {
        hash ^= uint8_t(c);
        hash *= 0x100000001b3u;
    }
    return hash;
}

// The readable part of the cache file's name: the RAW file's own name, cut to a whole
// character within kMaxBaseNameBytes.
std::wstring BaseName(const fs::path& raw) {
    const std::wstring name = platform::NameToWide(raw.filename().string());
    size_t bytes = 0, keep = 0;
    for (; keep < name.size(); ++keep) {
        bytes += platform::WideToAnsi(std::wstring_view(&name[keep], 1)).size();
        if (bytes > kMaxBaseNameBytes)
            break;
    }
    return name.substr(0, keep);
}

} // namespace

std::wstring OtherConfig::GetRawCacheFilename(const std::wstring& raw_filename,
                                              ConfigManager& cfg) {
    const fs::path folder = AbsolutePath(CacheFolder(cfg));
    std::error_code error;
    fs::create_directories(folder, error);
    // The cache only saves time: a folder that cannot be made leaves the path unusable, which
    // a lookup and a write of the cache take as a miss, and the reason goes to the trace.
    if (error)
        platform::trace::OutputDebugLine(
            L"RAW cache folder " + platform::AnsiToWide(folder.string()) + L" cannot be created: " +
            platform::AnsiToWide(error.message()));
    const fs::path raw = AbsolutePath(ToPath(raw_filename));
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(Fnv1a64(raw.string())));
    const std::wstring name = BaseName(raw) + L"-" + platform::AnsiToWide(hash) + L".jpg";
    return platform::NameToWide((folder / ToPath(name)).string());
}

std::string settings_store::RawCacheFolder(const ConfigManager& cfg) {
    return AbsolutePath(CacheFolder(cfg)).string();
}
