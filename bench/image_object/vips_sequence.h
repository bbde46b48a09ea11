// The host sequence through libvips, the peer of the image object in the benchmark.
#pragma once

#include <string>

// Load, resize so the longer side is 1600, unsharp mask (amount 1.0, sigma 1, threshold 3),
// save as JPEG at quality 90. False when libvips fails.
bool VipsHostSequence(const std::string& in, const std::string& out);
