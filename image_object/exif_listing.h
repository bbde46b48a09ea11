// The EXIF tag listing that the imaging kit hands back, written to the debug trace line by line,
// or read into tags.
#pragma once

#include "image_object/COVExif.h"

#include <cstddef>
#include <vector>

namespace orvo {

// Writes the listing held in the first `length` bytes of `block` (fewer when a zero byte comes
// first) to the platform debug trace, one trace line per run of bytes between line feeds. Line
// feeds only separate: they make no empty lines, and every other byte, a carriage return too,
// stays in its line. Each line is converted from the ANSI code page. No byte at or after
// block + length is read.
void TraceTagListing(const char* block, size_t length);

// The tags of the listing, bounded the same way: each line "group name 0xTAG value" (the value
// may be empty or hold spaces) gives one tag; a line of another shape gives none.
std::vector<COVExifTag> ParseTagListing(const char* block, size_t length);

} // namespace orvo
