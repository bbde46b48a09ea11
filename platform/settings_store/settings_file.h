// The settings file: UTF-8 text of `key=value` lines.
//
//   # a comment              lines whose first character after white space is '#' are ignored
//   EnableRAWCache = true    key and value lose their surrounding spaces and tabs
//   RAWCacheFolder=/a=b #c   the value runs from the first '=' to the end of the line
//
// Blank lines are ignored; lines end with LF or CR LF; a UTF-8 byte order mark at the start is
// skipped; bytes that are not UTF-8 are read as their Windows-1252 characters. Keys are
// case-sensitive and the last line of a key wins. A value of a boolean key must be true or false,
// in any case. Writing gives one line per setting, sorted by key, after a comment line.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace settings_store {

using Settings = std::map<std::wstring, std::wstring>;

// A settings file larger than this is not a settings file.
constexpr size_t kMaxFileBytes = size_t{1} << 20;

// The settings of a file's bytes. Raises platform::FormatError "<name>:<line>: <reason>" for a
// line that is not `key=value` or a boolean that is neither true nor false, and for a file
// larger than kMaxFileBytes.
Settings ParseSettingsFile(std::string_view bytes, const std::string& name);

// The bytes of a settings file that ParseSettingsFile reads back as `settings`.
std::string FormatSettingsFile(const Settings& settings);

// "true" or "false" in any case; nothing for any other text.
std::optional<bool> ParseBool(std::wstring_view text);

// Whether the file's values of `key` must be booleans.
bool IsBooleanKey(std::wstring_view key);

// Raises platform::ArgumentError when a setting would not read back from a file as it is: an
// empty key, a key starting with '#' or holding '=', a line break in key or value, white space
// around either, a character that is no Unicode scalar value, or a boolean key whose value is
// neither true nor false.
void CheckStorable(std::wstring_view key, std::wstring_view value);

} // namespace settings_store
