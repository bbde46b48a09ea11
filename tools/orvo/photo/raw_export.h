// How convert reads a camera RAW file: an export is the RAW file's own picture, decoded at full
// size from the file each time, so that every run gives the same pixels; the RAW cache's JPEG
// copies (quality 80, perhaps of half size) and the camera's preview are for thumbnails.
#pragma once

#include <orvo/platform/settings_store/ConfigManager.h>

#include <string>

namespace orvo {

// Readies `cfg` for exporting camera RAW files, once for a run and before any options record is
// made from it: unless `from_cache`, the RAW cache is neither read nor written, and the decoding
// is at full size unless the settings file or a --set names "RAWConvertSmall" itself.
void ReadyRawExports(ConfigManager& cfg, bool from_cache);

// True when `file` is to be decoded whole (a RAW export), so that a first --fit is not made by
// the load from a preview.
bool IsRawExport(const ConfigManager& cfg, const std::string& file, bool from_cache);

} // namespace orvo
