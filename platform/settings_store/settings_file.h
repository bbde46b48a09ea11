// The settings file: UTF-8 text of `key=value` lines.
//
//   # a comment              lines whose first character after white space is '#' are ignored
//   EnableRAWCache = true    key and value lose their surrounding spaces and tabs
//   RAWCacheFolder=/a=b #c   the value runs from the first '=' to the end of the line
//
// Blank lines are ignored; lines end with LF or CR LF; a UTF-8 byte order mark at the start is
// skipped; bytes that are not UTF-8 are read as their Windows-1252 characters. Keys are
// case-sensitive and the last line of a key wins. A file holds any keys (a host keeps its own
// settings beside the libraries'); a program may ask for the keys of the settings table only,
// each with a value of its key's kind (settings_keys.h). Writing gives one line per setting,
// sorted by key, after a comment line.
#pragma once

#include "../../orvo_export.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace settings_store {

using Settings = std::map<std::wstring, std::wstring>;

// A settings file larger than this is not a settings file.
constexpr size_t kMaxFileBytes = size_t{1} << 20;

// Which keys a settings file may hold: any, or only the settings table's, with values of their
// kinds.
enum class Keys { Any, OfTheTable };

// The bytes of the settings file `name`, a regular file of at most kMaxFileBytes (one byte more
// when it is larger, which ParseSettingsFile refuses). Raises platform::IOError when it cannot
// be read.
ORVO_EXPORT std::string ReadSettingsFile(const std::string& name);

// The settings of a file's bytes. Raises platform::FormatError "<name>:<line>: <reason>" for a
// line that is not `key=value` and, with Keys::OfTheTable, for a key the settings table does not
// know or a value not of its key's kind; and for a file larger than kMaxFileBytes.
ORVO_EXPORT Settings ParseSettingsFile(std::string_view bytes, const std::string& name,
                                       Keys keys = Keys::Any);

// The bytes of a settings file that ParseSettingsFile reads back as `settings`.
std::string FormatSettingsFile(const Settings& settings);

// Raises platform::ArgumentError when a setting would not read back from a file as it is: an
// empty key, a key starting with '#' or holding '=', a line break in key or value, white space
// around either, or a character that is no Unicode scalar value. What a value means is for its
// reader to check (a boolean that names none reads as the default).
void CheckStorable(std::wstring_view key, std::wstring_view value);

} // namespace settings_store
