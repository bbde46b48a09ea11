// Text conversion between wide text and the platform's narrow "ANSI code page", which on this
// platform is UTF-8, so that no character of a file name is lost. Header-only: the EXIF summary
// reader links the standard library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

namespace detail {

// Windows-1252 characters of the bytes 0x80..0x9F; the bytes 0xA0..0xFF are Latin-1 itself.
inline constexpr char32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

inline char32_t Cp1252ToCodePoint(uint8_t byte) {
    return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : char32_t{byte};
}

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there do not form one
// (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF).
inline size_t Utf8SequenceAt(std::string_view s, size_t i, char32_t& cp) {
    const auto b0 = static_cast<uint8_t>(s[i]);
    size_t n;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() - i < n)
        return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto b = static_cast<uint8_t>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// Writes the UTF-8 form of a scalar value at `out` (room for four bytes); returns its end.
inline char* PutUtf8(char* out, char32_t cp) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

} // namespace detail

// Bytes of a name that are not part of valid UTF-8 travel in wide text as U+DC80 + byte (the
// 0x80..0xFF bytes as the lone surrogates U+DC80..U+DCFF, the scheme Python calls
// surrogateescape), so that every byte of a name survives the round trip.
inline constexpr char32_t kEscapedByteBase = 0xDC00;

inline bool IsEscapedByte(char32_t cp) {
    return cp >= 0xDC80 && cp <= 0xDCFF;
}

// Wide text to the ANSI code page (UTF-8). An escaped byte (above) becomes that byte again; any
// other wide character that is no Unicode scalar value (a lone surrogate, a value above
// U+10FFFF) cannot be represented and becomes '?', which is why names go through WideToName.
// File names are converted on every open, and are mostly ASCII: room for one byte a character,
// grown to the longest form of the rest at the first other character, and cut to size.
inline std::string WideToAnsi(std::wstring_view wide) {
    std::string out(wide.size(), '\0');
    const wchar_t* in = wide.data(); // plain pointers: a char store could alias the string's own
    char* ascii = out.data();
    size_t i = 0;
    for (; i < wide.size() && static_cast<char32_t>(in[i]) < 0x80; ++i)
        ascii[i] = static_cast<char>(in[i]);
    if (i == wide.size())
        return out;
    out.resize(i + (wide.size() - i) * 4);
    char* end = out.data() + i;
    for (wchar_t wc : wide.substr(i)) {
        const auto cp = static_cast<char32_t>(wc);
        if (IsEscapedByte(cp)) {
            *end++ = static_cast<char>(cp - kEscapedByteBase);
            continue;
        }
        const bool valid = cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        end = detail::PutUtf8(end, valid ? cp : U'?');
    }
    out.resize(static_cast<size_t>(end - out.data()));
    return out;
}

// A file name's bytes to wide text: UTF-8, with each byte that is not part of a valid sequence
// escaped (above), so that WideToName gives back exactly these bytes.
inline std::wstring NameToWide(std::string_view name) {
    std::wstring out;
    out.reserve(name.size()); // each byte gives at most one character
    for (size_t i = 0; i < name.size();) {
        char32_t cp;
        size_t n = detail::Utf8SequenceAt(name, i, cp);
        if (n == 0) {
            cp = kEscapedByteBase + static_cast<uint8_t>(name[i]);
            n = 1;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += n;
    }
    return out;
}

// The bytes of a wide file name, or nothing when it has no exact form: a lone surrogate that is
// no escaped byte, or escaped bytes that would read back as a character, would name another
// file (the '?' of WideToAnsi is a legal name character), so such a name opens nothing.
inline std::optional<std::string> WideToName(std::wstring_view wide) {
    std::string name = WideToAnsi(wide);
    for (wchar_t wc : wide) {
        if (static_cast<char32_t>(wc) >= 0x80) {
            if (NameToWide(name) != wide)
                return std::nullopt;
            break;
        }
    }
    return name;
}

// Text from the ANSI code page (or from a file's bytes) to wide text: UTF-8, with each byte that
// is not part of a valid sequence taken as its Windows-1252 character, so nothing is dropped.
// Most text is ASCII: its leading ASCII run is widened in one pass, as it stands.
inline std::wstring AnsiToWide(std::string_view ansi) {
    size_t i = 0;
    while (i < ansi.size() && static_cast<uint8_t>(ansi[i]) < 0x80)
        ++i;
    std::wstring out(ansi.begin(), ansi.begin() + static_cast<std::ptrdiff_t>(i));
    if (i == ansi.size())
        return out;
    out.reserve(ansi.size()); // each byte gives at most one character
    while (i < ansi.size()) {
        char32_t cp;
        size_t n = detail::Utf8SequenceAt(ansi, i, cp);
        if (n == 0) {
            cp = detail::Cp1252ToCodePoint(static_cast<uint8_t>(ansi[i]));
            n = 1;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += n;
    }
    return out;
}

} // namespace platform
