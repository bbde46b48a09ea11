// Number formatting for the summary. Numbers are written by std::to_chars, which ignores the C
// locale (which a host may have set with setlocale); the separator and sign come from the C++
// locale.
#include "exif_reader/summary_text.h"
#include "exif_reader/exif_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <locale>
#include <string_view>

namespace summary_text {

namespace {

// The decimal separator and negative sign of the global C++ locale. Each thread keeps them with
// the locale they came from and looks the facets up again only when the global locale is another
// one (bench_exif_reader measures the lookup on a real corpus).
struct Signs {
    wchar_t point;
    wchar_t minus;
};

Signs SignsOf(const std::locale& locale) {
    return {std::use_facet<std::numpunct<wchar_t>>(locale).decimal_point(),
            std::use_facet<std::ctype<wchar_t>>(locale).widen('-')};
}

Signs GlobalSigns() {
    thread_local std::locale cached;
    thread_local Signs signs = SignsOf(cached);
    const std::locale global;
    if (global != cached) {
        cached = global;
        signs = SignsOf(cached);
    }
    return signs;
}

// Replaces '.' and '-' of the C form by the locale's decimal separator and negative sign.
std::wstring Localize(std::string_view text) {
    std::wstring out(text.begin(), text.end());
    if (text.find_first_of(".-") == std::string_view::npos)
        return out; // most values: no sign to look up
    const Signs signs = GlobalSigns();
    for (wchar_t& c : out)
        c = c == L'.' ? signs.point : c == L'-' ? signs.minus : c;
    return out;
}

std::string_view NonFinite(double value) {
    if (std::isnan(value))
        return "NaN";
    return value < 0 ? "-Infinity" : "Infinity";
}

} // namespace

std::wstring Number(float value) {
    const double v = value;
    if (!std::isfinite(v))
        return Localize(NonFinite(v));
    char buf[32];
    char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 7).ptr;
    for (char* p = buf; p != end; ++p)
        if (*p == 'e')
            *p = 'E';
    return Localize({buf, static_cast<size_t>(end - buf)});
}

std::wstring Integer(int32_t value) {
    char buf[16];
    const char* end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    return std::wstring(static_cast<const char*>(buf), end);
}

std::wstring ShutterSpeed(float seconds) {
    const double t = seconds;
    // Room for "1/" and an integer, or for the largest float's 39 digits, three decimals and " s".
    char buf[48];
    char* end;
    if (!(t > 0.5)) {
        buf[0] = '1';
        buf[1] = '/';
        end = std::to_chars(buf + 2, buf + sizeof buf, exif_values::ToInt32(1.0 / t + 0.5)).ptr;
    } else {
        char number[44];
        std::string_view text = NonFinite(t);
        if (std::isfinite(t)) {
            char* last =
                std::to_chars(number, number + sizeof number, t, std::chars_format::fixed, 3).ptr;
            text = {number, static_cast<size_t>(last - number)};
        }
        end = std::fill_n(buf, text.size() < 6 ? 6 - text.size() : 0, ' ');
        end = std::copy(text.begin(), text.end(), end);
        *end++ = ' ';
        *end++ = 's';
    }
    return std::wstring(buf, end);
}

} // namespace summary_text
