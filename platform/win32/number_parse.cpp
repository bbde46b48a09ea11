/*
 * Reads a signed decimal in one pass from left to right, then judges shape before range, so
 * malformed text raises FormatError even when its digits are too many.
 */
#include "platform/win32/number_parse.h"

#include "platform/win32/code_page.h"
#include "platform/win32/errors.h"

#include <cwctype>
#include <limits>

namespace platform {

int32_t ParseInt32(std::wstring_view text) {
    const auto fail = [&]() -> FormatError {
        return FormatError("not a whole number: \"" + WideToAnsi(text) + "\"");
    };
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && std::iswspace(static_cast<wint_t>(text[i])))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    const size_t digits_start = i;
    int64_t value = 0;
    bool overflow = false;
    for (; i < n && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        if (!overflow) {
            value = value * 10 + (text[i] - L'0');
            // The bound is 2147483648, one above the largest int32_t, so that "-2147483648"
            // survives until the sign is applied. Past it, digits are still consumed but no longer
            // added, which keeps `value` from overflowing however long the text is.
            overflow = value > int64_t{std::numeric_limits<int32_t>::max()} + 1;
        }
    }
    if (i == digits_start)
        throw fail();
    while (i < n && std::iswspace(static_cast<wint_t>(text[i])))
        ++i;
    if (i != n)
        throw fail();
    if (negative)
        value = -value;
    if (overflow || value > std::numeric_limits<int32_t>::max() ||
        value < std::numeric_limits<int32_t>::min())
        throw OverflowError("number beyond the 32-bit range: \"" + WideToAnsi(text) + "\"");
    return static_cast<int32_t>(value);
}

} // namespace platform
