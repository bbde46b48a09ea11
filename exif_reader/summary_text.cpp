// Number formatting for the summary. Numbers are written by our own integer arithmetic or by
// std::to_chars, both of which ignore the C locale (which a host may have set with setlocale);
// the separator and sign come from the C++ locale.
#include "exif_reader/summary_text.h"
#include "exif_reader/exif_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// The text of a value from 0.0001 up to 10,000,000 (the range written without an exponent), by
// exact integer arithmetic: a normal float is M * 2^-s with M below 2^24, so its value times
// 10^n is M * 10^n (below 2^58 for n up to 10) shifted right by s, rounded half to even as
// printf rounds. That is nearly every photo's numbers, in a few multiplications, where a general
// formatter reads tables of powers of ten that are cold by the time a file's values are written.
// Returns the end of the text, or null for a value outside the range.
char* FixedSevenDigits(float value, char* out) {
    static constexpr uint64_t kPow10[] = {
        1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000, 10000000000};
    constexpr uint64_t kLow = 1000000;
    constexpr uint64_t kHigh = 10000000;
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>(bits >> 23 & 0xFF);
    const int shift = 150 - biased; // the value is mantissa x 2^-shift
    if (biased == 0 || shift < 0 || shift > 63)
        return nullptr; // zero, subnormal, from 2^24 up (infinities and NaN too), or tiny
    const uint64_t mantissa = (bits & 0x7FFFFF) | 0x800000;

    // The first digit's power of ten: the largest exponent whose scaled value has 7 digits.
    int exponent = 6;
    uint64_t scaled;
    uint64_t digits;
    for (;; --exponent) {
        if (exponent < -4)
            return nullptr; // below 0.0001
        scaled = mantissa * kPow10[6 - exponent];
        digits = scaled >> shift;
        if (digits >= kHigh)
            return nullptr; // 10,000,000 and up
        if (digits >= kLow)
            break;
    }
    if (shift > 0) {
        const uint64_t rest = scaled & ((uint64_t{1} << shift) - 1);
        const uint64_t half = uint64_t{1} << (shift - 1);
        if (rest > half || (rest == half && (digits & 1) != 0))
            ++digits;
    }
    if (digits == kHigh) { // rounded up to the next power of ten
        if (exponent == 6)
            return nullptr;
        digits = kLow;
        ++exponent;
    }

    char text[7];
    for (int i = 6; i >= 0; --i, digits /= 10)
        text[i] = static_cast<char>('0' + digits % 10);
    int last = 6; // the last digit kept after the point: trailing zeros are dropped
    while (last > 0 && text[last] == '0')
        --last;
    if ((bits >> 31) != 0)
        *out++ = '-';
    if (exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        out = std::fill_n(out, -exponent - 1, '0');
        return std::copy(text, text + last + 1, out);
    }
    out = std::copy(text, text + exponent + 1, out);
    if (last > exponent) {
        *out++ = '.';
        out = std::copy(text + exponent + 1, text + last + 1, out);
    }
    return out;
}

} // namespace

std::wstring Number(float value) {
    const double v = value;
    if (!std::isfinite(v))
        return Localize(NonFinite(v));
    char buf[32];
    if (const char* end = FixedSevenDigits(value, buf))
        return Localize({buf, static_cast<size_t>(end - buf)});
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
