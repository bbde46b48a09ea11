// The host's settings store: text settings by key, kept in a settings file of UTF-8 `key=value`
// lines. A default-constructed store is empty: every key reads as its default. One store may be
// shared by several threads: every operation takes the store's lock.
//
// The settings file: blank lines and lines starting with '#' (after white space) are ignored
// and not kept; key and value lose their surrounding spaces and tabs; the value runs from the
// first '=' to the end of the line; keys are case-sensitive and a key's last line wins; lines
// end with LF or CR LF, and a UTF-8 byte order mark is skipped. Save writes one line per setting,
// sorted by key, after a comment line.
#pragma once

#include "../../orvo_export.h"

#include <map>
#include <mutex>
#include <string>

class ORVO_EXPORT ConfigManager {
public:
    ConfigManager() = default;

    // The value of `key`, or `default_value` when the key is not set. A boolean reads as
    // settings_store::ParseBool reads it (true/false, yes/no, on/off, 1/0); another stored text
    // gives the default.
    bool GetBool(const std::wstring& key, bool default_value) const;
    std::wstring GetString(const std::wstring& key, const std::wstring& default_value) const;

    // Any key and value that a settings file can hold as they are. Raise
    // platform::ArgumentError for one it cannot (an empty key, a key starting with '#' or
    // holding '=', a line break, white space around key or value); the store is unchanged then.
    void SetBool(const std::wstring& key, bool value);
    void SetString(const std::wstring& key, const std::wstring& value);

    // Replaces the settings with those of a file, every key it holds: what Save wrote reads back
    // as it was. Raises platform::IOError when it cannot be read and platform::FormatError,
    // naming the file and line, for a line that is not `key=value`, or for a file beyond 1 MiB;
    // the settings are unchanged then. The values of the libraries' keys are checked where they
    // are read (a boolean that names none gives the default; a number that is none raises).
    void Load(const std::wstring& path);

    // Writes every setting to a file through a temporary file beside it, which replaces the old
    // file only once complete and on disk, keeping its permissions. Raises platform::IOError on
    // failure; the old file is then intact and the temporary file removed.
    void Save(const std::wstring& path) const;

private:
    mutable std::mutex mutex_;
    std::map<std::wstring, std::wstring> values_;
};
