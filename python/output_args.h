// The quality and chroma sampling keywords of the calls that write pictures, checked as the tool
// checks its --quality and --subsampling.
#pragma once

#include "binding.h"

#include "photo/output_format.h"
#include "photo/thumbnail.h"

#include <string>

namespace orvo::python {

// The JPEG quality of a saved picture when none is given, as the tool's.
constexpr int kSaveQuality = 90;

// The output options of `quality` (None: `default_quality`) and `subsampling` (None, "420" or
// "444") for `format`; raises ValueError for a value the format does not take, or a format this
// machine has no encoder for.
OutputOptions OutputArgs(int default_quality, const py::object& quality,
                         const py::object& subsampling, const IS3OutputFormat* format);

// The thumbnail options of the keywords that orvo.thumbnail and a cluster's plan share (the
// sizes are left to the caller), checked as the tool checks its options; raises ValueError.
ThumbnailOptions ThumbnailArgs(const std::string& format, const py::object& quality,
                               const py::object& subsampling, bool full_decode,
                               bool keep_orientation, bool keep_profile, bool strip);

} // namespace orvo::python
