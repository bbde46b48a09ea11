// Binary PPM (P6, 8-bit) files: how the pixel benchmarks hand pictures to and from their peers.
#pragma once

#include "fixture_builders/pixels_reference.h"

#include <string>

namespace pixels_bench {

// Throws std::runtime_error naming the file for anything but an 8-bit P6 picture that is
// complete.
pixels_test::Picture ReadPpm(const std::string& path);
void WritePpm(const std::string& path, const pixels_test::Picture& picture);

} // namespace pixels_bench
