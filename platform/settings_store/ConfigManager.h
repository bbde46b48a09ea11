// The host's settings store: text settings by key, kept in a settings file of UTF-8 `key=value`
// lines. A default-constructed store is empty: every key reads as its default.
#pragma once

#include <map>
#include <mutex>
#include <string>

class ConfigManager {
public:
    ConfigManager() = default;

    // The value of `key`, or `default_value` when the key is not set. A boolean reads "true" and
    // "false" (any case); another stored text gives the default.
    bool GetBool(const std::wstring& key, bool default_value) const;
    std::wstring GetString(const std::wstring& key, const std::wstring& default_value) const;

    void SetBool(const std::wstring& key, bool value);
    void SetString(const std::wstring& key, const std::wstring& value);

    // Replaces the settings with those of a file. Raises platform::IOError when it cannot be read
    // and platform::FormatError, naming the file and line, for a line that is not `key=value` or a
    // boolean setting that is neither true nor false; the settings are unchanged then.
    void Load(const std::wstring& path);

    // Writes every setting to a file through a temporary file beside it, which replaces the old
    // file only once complete. Raises platform::IOError on failure; the old file is then intact.
    void Save(const std::wstring& path) const;

private:
    mutable std::mutex mutex_;
    std::map<std::wstring, std::wstring> values_;
};
