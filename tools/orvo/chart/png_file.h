// Writing a canvas as a PNG file.
#pragma once

#include "chart/canvas.h"

#include <string>

namespace orvo {

// Encodes the canvas as an 8-bit RGB PNG and puts it at `path` through a temporary file beside
// it, so that `path` holds either its old contents or the complete new file. "" when written,
// else the reason.
std::string WritePng(const std::string& path, const Canvas& canvas);

} // namespace orvo
