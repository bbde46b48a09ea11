// Number conversions of EXIF values: ConvertAnyFormat and the saturating integer rules.
#include "exif_reader/exif_values.h"
#include "exif_reader/exif.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace exif_values {

int32_t ToInt32(double value) {
    if (std::isnan(value))
        return 0;
    if (value <= -2147483649.0)
        return std::numeric_limits<int32_t>::min();
    if (value >= 2147483648.0)
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

uint32_t ToUint32(double value) {
    if (std::isnan(value) || value <= -1.0)
        return 0;
    if (value >= 4294967296.0)
        return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

bool UnitFactor(int32_t code, float& factor) {
    static constexpr float kFactors[] = {1.0f, 1.0f, static_cast<float>(1.0 / 2.54),
                                         static_cast<float>(1.0 / 25.4),
                                         static_cast<float>(1.0 / 25400.0)};
    if (code < 1 || code > 5)
        return false;
    factor = kFactors[code - 1];
    return true;
}

} // namespace exif_values

double Cexif::ConvertAnyFormat(const void* ValuePtr, int Format) const {
    const auto* p = static_cast<const unsigned char*>(ValuePtr);
    switch (Format) {
    case 1: // BYTE
        return p[0];
    case 3: // SHORT
        return Get16u(p);
    case 4: // LONG
        return Get32u(p);
    case 5: { // RATIONAL: two unsigned LONGs (TIFF 6.0, section 2)
        const uint32_t den = Get32u(p + 4);
        return den == 0 ? 0.0 : static_cast<double>(Get32u(p)) / den;
    }
    case 10: { // SRATIONAL: two signed SLONGs
        const int32_t den = Get32s(p + 4);
        return den == 0 ? 0.0 : static_cast<double>(Get32s(p)) / den;
    }
    case 6: // SBYTE
        return static_cast<signed char>(p[0]);
    case 8: // SSHORT
        return static_cast<int16_t>(Get16u(p));
    case 9: // SLONG
        return Get32s(p);
    case 11: { // FLOAT: IEEE single precision in the block's byte order (TIFF 6.0, section 2)
        const uint32_t bits = Get32u(p);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    case 12: { // DOUBLE: IEEE double precision in the block's byte order
        const uint64_t high = Get32u(BigEndian ? p : p + 4);
        const uint64_t bits = high << 32 | Get32u(BigEndian ? p + 4 : p);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    default: // ASCII, UNDEFINED and anything that is no TIFF type
        return 0.0;
    }
}
