// The display texts of the summary's numbers (internal to the library).
#pragma once

#include <string>

namespace summary_text {

// 7 significant digits, trailing zeros dropped, exponent form (capital E) only below 0.0001 and
// from 10,000,000 up, with the decimal separator and negative sign of the global C++ locale.
std::wstring Number(float value);

// "1/N" for exposures up to half a second, else seconds with three decimals ("%6.3f s").
std::wstring ShutterSpeed(float seconds);

} // namespace summary_text
