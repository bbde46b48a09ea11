// Number formatting for the summary. std::to_chars is used because it ignores the C locale
// (which a host may have set with setlocale); the separator and sign come from the C++ locale.
#include "exif_reader/summary_text.h"
#include "exif_reader/exif_values.h"

#include <charconv>
#include <cmath>
#include <locale>
#include <string_view>

namespace summary_text {

namespace {

// The decimal separator and negative sign of the global C++ locale. Looking the two facets up
// costs several times the rest of a number's text, so each thread keeps them with the locale
// they came from and looks them up again only when the global locale is another one.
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
    if (!(t > 0.5))
        return L"1/" + Integer(exif_values::ToInt32(1.0 / t + 0.5));
    char buf[32];
    std::string_view text = NonFinite(t);
    if (std::isfinite(t)) {
        char* end = std::to_chars(buf, buf + sizeof buf, t, std::chars_format::fixed, 3).ptr;
        text = {buf, static_cast<size_t>(end - buf)};
    }
    std::wstring out(text.size() < 6 ? 6 - text.size() : 0, L' ');
    out.append(text.begin(), text.end());
    return out + L" s";
}

} // namespace summary_text
