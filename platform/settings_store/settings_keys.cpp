/*
 * Looks up settings in the fixed key table and judges whether a value suits its key. WhyNotSetting
 * finds the key first and then tests the value by that key's kind, so an unknown key is reported
 * whatever its value. The outcome is text, empty for an acceptable value, and a platform error
 * raised while parsing a number becomes part of that text. No state is kept between calls.
 */
#include "platform/settings_store/settings_keys.h"

#include "platform/win32/code_page.h"
#include "platform/win32/errors.h"
#include "platform/win32/number_parse.h"

#include <algorithm>
#include <cstdio>

namespace settings_store {

namespace {

bool IsControl(wchar_t c) {
    return c < 0x20 || c == 0x7F;
}

// A key or value in a message: its control characters escaped, a zero byte too, so that the
// message is whole and shows what the text holds.
std::string Quoted(std::wstring_view text) {
    std::string out = "\"";
    for (const wchar_t c : text) {
        if (IsControl(c)) {
            // Room is ample: IsControl lets through at most 0x7F, so a tab gives \x09, four
            // characters and the terminating zero.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += platform::WideToAnsi(std::wstring_view(&c, 1));
        }
    }
    return out + "\"";
}

std::string KnownKeys() {
    std::string known;
    for (const Key* key : kKeys)
        known += (known.empty() ? "" : ", ") + platform::WideToAnsi(key->name);
    return known;
}

} // namespace

const Key* FindKey(std::wstring_view name) {
    const auto it = std::find_if(std::begin(kKeys), std::end(kKeys),
                                 [name](const Key* key) { return key->name == name; });
    // The pointer leads to a constant of the table, so callers may keep it and must not free it.
    return it == std::end(kKeys) ? nullptr : *it;
}

std::optional<bool> ParseBool(std::wstring_view text) {
    // ASCII case only, so that the answer does not hang on the locale.
    auto equals = [text](std::wstring_view word) {
        // The four-iterator form compares lengths too, so "tru" and an empty text match nothing.
        // Only `text` is folded to lower case, so the words below must be written in lower case.
        return std::equal(text.begin(), text.end(), word.begin(), word.end(),
                          [](wchar_t a, wchar_t b) {
                              return (a >= L'A' && a <= L'Z' ? a - L'A' + L'a' : a) == b;
                          });
    };
    for (const std::wstring_view word : {L"true", L"yes", L"on", L"1"})
        if (equals(word))
            return true;
    for (const std::wstring_view word : {L"false", L"no", L"off", L"0"})
        if (equals(word))
            return false;
    return std::nullopt;
}

std::string WhyNotSetting(std::wstring_view key, std::wstring_view value) {
    const Key* known = FindKey(key);
    if (known == nullptr)
        return "unknown setting " + Quoted(key) + " (known: " + KnownKeys() + ")";
    const std::string what = platform::WideToAnsi(key) + " ";
    switch (known->kind) {
    case Kind::Boolean:
        if (!ParseBool(value))
            return what + "is true or false (or yes/no, on/off, 1/0), not " + Quoted(value);
        break;
    case Kind::Integer:
        try {
            platform::ParseInt32(value);
        } catch (const platform::Error& e) {
            // OverflowError derives from Error, so one handler takes both failures and the cast
            // picks out the range case.
            return what + "is a whole number, not " + Quoted(value) +
                   (dynamic_cast<const platform::OverflowError*>(&e) != nullptr
                        ? " (beyond 32 bits)"
                        : "");
        }
        break;
    case Kind::Text:
        // An empty text passes, as the empty default of RAWCacheFolder needs.
        if (std::any_of(value.begin(), value.end(), IsControl))
            return what + "cannot hold a control character: " + Quoted(value);
        break;
    }
    return "";
}

} // namespace settings_store
