// The settings the libraries read: one table of keys with each key's kind and default, and the
// one rule for their values, which the settings file, the store's setters and a host's command
// line all follow.
#pragma once

#include "../../orvo_export.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace settings_store {

enum class Kind {
    Boolean, // true, false, yes, no, on, off, 1 or 0, in any case
    Integer, // a signed 32-bit decimal number
    Text,    // any text without control characters
};

struct Key {
    std::wstring_view name;
    Kind kind;
    std::wstring_view default_value; // as a settings file holds it; "" for a computed default
    std::string_view values;         // the values, for a help text
    std::string_view help;           // what the setting does, for a help text
};

inline constexpr Key kEnableRawCache{L"EnableRAWCache", Kind::Boolean, L"true", "true|false",
                                     "keep a JPEG copy of each decoded RAW file"};
inline constexpr Key kRawConvertSmall{L"RAWConvertSmall", Kind::Boolean, L"true", "true|false",
                                      "decode RAW files at half size (faster)"};
inline constexpr Key kRawAutoWB{L"RAWAutoWB", Kind::Boolean, L"true", "true|false",
                                "automatic white balance; false: the camera's"};
inline constexpr Key kRawBrightness{L"RAWBrightness", Kind::Integer, L"10", "N",
                                    "brightness in tenths (10 is 1.0)"};
inline constexpr Key kRawContrast{L"RAWContrast", Kind::Integer, L"6", "N", "contrast in tenths"};
inline constexpr Key kRawCacheFollowsSettings{
    L"RAWCacheFollowsSettings", Kind::Boolean, L"false", "true|false",
    "a RAW cache file is used only for the settings that decoded it; false: for any settings "
    "(the orvo tool's default: true)"};
inline constexpr Key kRawCacheFolder{L"RAWCacheFolder", Kind::Text, L"", "DIR",
                                     "the RAW cache (default: $XDG_CACHE_HOME or ~/.cache, then "
                                     "orvo/raw-cache)"};

inline constexpr Key kRawExtensions{
    L"RAWExtensions", Kind::Text, L"", ".EXT ...",
    "further file names decoded as camera RAW files, beside .crw .nef .srf .cr2 .orf .raf "
    ".x3f (the orvo tool's default: every camera RAW name LibRaw reads)"};

inline constexpr const Key* kKeys[] = {
    &kEnableRawCache, &kRawConvertSmall, &kRawAutoWB,     &kRawBrightness,
    &kRawContrast,    &kRawCacheFolder,  &kRawExtensions, &kRawCacheFollowsSettings};

// The default of a boolean key.
constexpr bool BoolDefault(const Key& key) {
    return key.default_value == L"true";
}

// The key of that name (case-sensitive), or null.
ORVO_EXPORT const Key* FindKey(std::wstring_view name);

// The boolean a text names: true, yes, on, 1 or false, no, off, 0, in any ASCII case.
ORVO_EXPORT std::optional<bool> ParseBool(std::wstring_view text);

// Key and value of a `KEY=VALUE` text, a settings file's line or a command line's, without the
// spaces and tabs around each; the value runs from the first '=' to the end. Nothing when there
// is no '=' or no key before it.
ORVO_EXPORT std::optional<std::pair<std::wstring, std::wstring>>
SplitSetting(std::string_view text);

// Why `value` cannot be the value of `key` (an unknown key, a value not of the key's kind), as
// a message that names the key and shows the value with its control characters escaped; ""
// when it can.
ORVO_EXPORT std::string WhyNotSetting(std::wstring_view key, std::wstring_view value);

} // namespace settings_store
