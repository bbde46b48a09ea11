// What a picture file holds that the kit's packed 8-bit RGB does not: samples of more than 8
// bits, and transparency (flattened onto white). A reader names it in a warning (kit_state.h),
// so that the user learns what a picture written from it lacks.
#pragma once

#include "platform/imaging_kit/kit_state.h"

#include <cstdint>
#include <string>

namespace kit::read {

inline void WarnSamplesLost(uint32_t bits_per_sample, bool alpha) {
    if (bits_per_sample > 8)
        Warn("its " + std::to_string(bits_per_sample) +
             "-bit samples were read as 8-bit ones (pictures are held as 8-bit RGB)");
    if (alpha)
        Warn("its transparency was flattened onto white (pictures are held as RGB without alpha)");
}

} // namespace kit::read
