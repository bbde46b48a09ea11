// The EXIF summary of a picture, for orvo info and every other front end that gives summaries.
#pragma once

#include <orvo/exif_reader/ExifInfo.h>

#include <string>

namespace orvo {

// The summary of one file into `e`, read as cameras write unless `strict`, the reader's notices
// on standard error: a JPEG file by the summary reader, a picture of another kind through the EXIF
// block the kit finds in it (a picture without EXIF data has an empty summary). False with the
// reason.
bool Summarise(const std::string& file, bool strict, ExifInfo& e, std::string& why_not);

} // namespace orvo
