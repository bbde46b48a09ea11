/*
 * Converts text between UTF-8 and wide characters and prepares it for a terminal or a JSON
 * literal. DisplayWidth and OneLine work on the wide form that Wide returns. Printable walks the
 * original bytes instead, so that it can show a malformed one by its value. DisplayWidth depends
 * on the process locale.
 */
#include "terminal/terminal_text.h"

#include <orvo/platform/win32/code_page.h>

#include <cstdio>
#include <cwchar>

namespace orvo {

std::wstring Wide(std::string_view utf8) {
    return platform::NameToWide(utf8);
}

std::string Utf8(std::wstring_view wide) {
    return platform::WideToAnsi(wide);
}

size_t DisplayWidth(std::string_view utf8) {
    size_t columns = 0;
    for (wchar_t c : Wide(utf8)) {
        const int w = ::wcwidth(c);
        // Without a UTF-8 locale wcwidth knows ASCII only: count every other character as one.
        columns += w < 0 ? 1 : static_cast<size_t>(w);
    }
    return columns;
}

namespace {

// C0 and C1 controls, and the bidirectional controls (marks, embeddings, overrides, isolates),
// which reorder the text that follows them on a terminal: a name could show as another.
bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

// Each control becomes one space, so a CR LF pair leaves two.
std::string OneLine(std::string_view utf8) {
    std::wstring text = Wide(utf8);
    for (wchar_t& c : text) {
        if (IsControl(static_cast<char32_t>(c)))
            c = L' ';
    }
    return Utf8(text);
}

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char escape[8];
    for (size_t i = 0; i < text.size();) {
        char32_t c = 0;
        // A length of 0 marks a byte outside UTF-8, which is escaped alone before the scan resumes
        // at the next byte.
        const size_t n = platform::detail::Utf8SequenceAt(text, i, c);
        if (n == 0) {
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(text[i]));
            out += escape;
            ++i;
            continue;
        }
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (IsControl(c)) {
            std::snprintf(escape, sizeof escape, c < 0x80 ? "\\x%02x" : "\\u%04x",
                          static_cast<unsigned>(c));
            out += escape;
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    // The trip through wide text comes first, so the loop sees UTF-8 and can go byte by byte.
    for (char c : Utf8(platform::AnsiToWide(text))) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Testing the unsigned value keeps bytes from 0x80 up out of this branch where char is
            // signed.
            if (u < 0x20 || u == 0x7F) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", u);
                out += esc;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

} // namespace orvo
