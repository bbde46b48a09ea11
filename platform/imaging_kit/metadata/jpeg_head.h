// The head of a JPEG file, where its metadata lies, read without the compressed picture.
#pragma once

#include "platform/imaging_kit/io/source.h"

#include <cstdint>
#include <vector>

namespace kit::metadata {

// The marker segments of a JPEG file up to its first scan (JPEG B.2, B.3), where its metadata
// lies, and then an end-of-image marker: the compressed picture after them, however large the
// file, is never read. Stops early (the metadata then ends there) at a damaged segment or past
// a bound no real file's markers reach.
uint32_t LoadJpegHead(IS3Source& source, std::vector<uint8_t>& head);

} // namespace kit::metadata
