// The settings file: UTF-8 text of `key=value` lines.
//
//   # a comment              lines whose first character after white space is '#' are ignored
//   EnableRAWCache = true    key and value lose their surrounding spaces and tabs
//   RAWCacheFolder=/a=b #c   the value runs from the first '=' to the end of the line
//
// Blank lines are ignored; lines end with LF or CR LF; a UTF-8 byte order mark at the start is
// skipped; bytes that are not UTF-8 are read as their Windows-1252 characters. Keys are
// case-sensitive and the last line of a key wins. Every key is one of the settings table's and
// its value of the key's kind (settings_keys.h). Writing gives one line per setting, sorted by
// key, after a comment line.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace settings_store {

using Settings = std::map<std::wstring, std::wstring>;

// A settings file larger than this is not a settings file.
constexpr size_t kMaxFileBytes = size_t{1} << 20;

// The settings of a file's bytes. Raises platform::FormatError "<name>:<line>: <reason>" for a
// line that is not `key=value`, a key the settings table does not know or a value not of its
// key's kind, and for a file larger than kMaxFileBytes.
Settings ParseSettingsFile(std::string_view bytes, const std::string& name);

// The bytes of a settings file that ParseSettingsFile reads back as `settings`.
std::string FormatSettingsFile(const Settings& settings);

// Raises platform::ArgumentError when a setting would not read back from a file as it is: an
// empty key, a key starting with '#' or holding '=', a line break in key or value, white space
// around either, a character that is no Unicode scalar value, or a boolean key of the settings
// table whose value names no boolean.
void CheckStorable(std::wstring_view key, std::wstring_view value);

} // namespace settings_store
