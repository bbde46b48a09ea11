// The kit, started once per fuzzing process.
#pragma once

#include "platform/imaging_kit/isource.h"

// Small pictures only: a large picture is a valid one, not a finding.
inline void StartKitForFuzzing() {
    static const bool ready = [] {
        _IS3Initialize();
        _IS3SetMaxPixels(4'000'000);
        return true;
    }();
    (void)ready;
}
