// Conversions of EXIF values shared by the directory parser (internal to the library).
#pragma once

#include <cstdint>

namespace exif_values {

// Size of one component by TIFF 6.0 field type (section 2, "Types"); 0 marks no valid type.
inline constexpr uint32_t kBytesPerFormat[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
inline constexpr int kMaxFormat = 12;

// Truncation toward zero, saturated at the type's limits; NaN gives 0.
int32_t ToInt32(double value);
uint32_t ToUint32(double value);

// The multiplier of a resolution unit code (1 none, 2 inch, 3 cm, 4 mm, 5 µm) that turns a
// resolution per unit into one per inch; false for any other code.
bool UnitFactor(int32_t code, float& factor);

} // namespace exif_values
