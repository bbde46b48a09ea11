/*
 * Turns settings between the bytes of a file and a sorted map of wide strings. ReadSettingsFile
 * fetches the raw bytes; ParseSettingsFile cuts them into lines, passes those that hold settings
 * to SplitSetting and throws at the first one it cannot accept, so a caller gets a whole map or
 * none. FormatSettingsFile goes the other way without checks, so a setting that CheckStorable
 * refuses may not read back unchanged.
 */
#include "platform/settings_store/settings_file.h"

#include "platform/settings_store/file_io.h"
#include "platform/settings_store/settings_keys.h"

#include "platform/win32/code_page.h"
#include "platform/win32/errors.h"
#include "platform/win32/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace settings_store {

namespace {

// The carriage return is listed so that trimming a line also removes the CR of a CR LF ending.
// IsBlank tests the same characters in wide text; if the two differed, CheckStorable could accept
// text that Trim shortens.
constexpr std::string_view kBlank = " \t\r";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
    const size_t first = s.find_first_not_of(kBlank);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(kBlank) - first + 1);
}

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r';
}

[[noreturn]] void Refuse(const std::string& name, size_t line, const std::string& reason) {
    throw platform::FormatError(name + ":" + std::to_string(line) + ": " + reason);
}

[[noreturn]] void RefuseSetting(std::wstring_view key, const std::string& reason) {
    throw platform::ArgumentError("the setting \"" + platform::WideToAnsi(key) + "\" " + reason);
}

} // namespace

std::optional<std::pair<std::wstring, std::wstring>> SplitSetting(std::string_view text) {
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    const std::string_view key = Trim(text.substr(0, equals));
    // Only the key must be there: "a=" gives "a" with an empty value, while " =b" gives nothing.
    if (key.empty())
        return std::nullopt;
    return std::pair{platform::AnsiToWide(key),
                     platform::AnsiToWide(Trim(text.substr(equals + 1)))};
}

std::string ReadSettingsFile(const std::string& name) {
    struct stat st {};
    const Fd fd(platform::OpenRegularFile(name.c_str(), st));
    if (fd.get() == platform::kNotRegularFile)
        throw platform::IOError("cannot read the settings file " + name + ": " +
                                platform::kNotRegularFileText);
    if (fd.get() < 0)
        RaiseIO("cannot read the settings file " + name, errno);
    // One byte more than a settings file may hold, so that a larger file is seen as such.
    std::string bytes(kMaxFileBytes + 1, '\0');
    size_t have = 0;
    // A read may return less than was asked for, so the loop goes on until the end of the file or
    // a full buffer.
    while (have < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            RaiseIO("cannot read the settings file " + name, errno);
        if (n == 0)
            break;
        have += size_t(n);
    }
    // Cuts off the unused zero bytes; left in, they would make every file 1048577 bytes long, one
    // over the limit ParseSettingsFile enforces.
    bytes.resize(have);
    return bytes;
}

Settings ParseSettingsFile(std::string_view bytes, const std::string& name, Keys keys) {
    if (bytes.size() > kMaxFileBytes)
        throw platform::FormatError(name + ": a settings file of " + std::to_string(bytes.size()) +
                                    " bytes is larger than " + std::to_string(kMaxFileBytes));
    if (bytes.starts_with(kBom))
        bytes.remove_prefix(kBom.size());
    Settings settings;
    size_t number = 0;
    while (!bytes.empty()) {
        // Counted before blank and comment lines are skipped, so that messages give the line's
        // place in the file.
        ++number;
        // A last line without LF ends where the text ends: for "a=1" end is 3, and the second min
        // removes 3 bytes, not 4.
        const size_t end = std::min(bytes.find('\n'), bytes.size());
        const std::string_view line = Trim(bytes.substr(0, end));
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
        if (line.empty() || line.front() == '#')
            continue;
        auto setting = SplitSetting(line);
        if (!setting)
            Refuse(name, number,
                   line.find('=') == std::string_view::npos ? "not a key=value line"
                                                            : "no key before '='");
        auto& [key, value] = *setting;
        if (keys == Keys::OfTheTable) {
            if (const std::string why = WhyNotSetting(key, value); !why.empty())
                Refuse(name, number, why);
        }
        // The table check comes before this, so a bad value is refused even if a later line would
        // have replaced it.
        settings.insert_or_assign(key, std::move(value));
    }
    return settings;
}

std::string FormatSettingsFile(const Settings& settings) {
    // The comment line first also keeps a key from being taken for a byte order mark.
    std::string out = "# Orvo settings: key=value lines, UTF-8\n";
    for (const auto& [key, value] : settings)
        out += platform::WideToAnsi(key) + "=" + platform::WideToAnsi(value) + "\n";
    return out;
}

void CheckStorable(std::wstring_view key, std::wstring_view value) {
    if (key.empty())
        throw platform::ArgumentError("a setting needs a key");
    if (key.front() == L'#' || key.find(L'=') != std::wstring_view::npos)
        RefuseSetting(key, "cannot have a key that starts with '#' or holds '='");
    for (const std::wstring_view text : {key, value}) {
        if (!text.empty() && (IsBlank(text.front()) || IsBlank(text.back())))
            RefuseSetting(key, "cannot begin or end with white space");
        for (const wchar_t c : text) {
            const auto cp = char32_t(c);
            if (c == L'\n' || c == L'\r')
                RefuseSetting(key, "cannot hold a line break");
            // Surrogates would not survive the file: WideToAnsi writes U+DC80 as the bare byte
            // 0x80, which AnsiToWide reads back as U+20AC, and it turns U+D800 into '?'.
            if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                RefuseSetting(key, "holds a character that is not Unicode text");
        }
    }
}

} // namespace settings_store
