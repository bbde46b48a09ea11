// The display texts of the summary's numbers (internal to the library).
#pragma once

#include <cstdint>
#include <string>

namespace summary_text {

// 7 significant digits, trailing zeros dropped, exponent form (capital E) only below 0.0001 and
// from 10,000,000 up, with the decimal separator and negative sign of the global C++ locale.
std::wstring Number(float value);

// Decimal digits, with a leading "-" when negative (as printf's "%d").
std::wstring Integer(int32_t value);

// "1/N" for exposures up to half a second, else seconds with three decimals ("%6.3f s").
std::wstring ShutterSpeed(float seconds);

} // namespace summary_text
