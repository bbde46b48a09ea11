// How convert reads a camera RAW file: an export is the RAW file's own picture, decoded at full
// size from the file each time, so that every run gives the same pixels; the RAW cache's JPEG
// copies (quality 80, perhaps of half size) and the camera's preview are for thumbnails.
#pragma once

#include <orvo/platform/settings_store/ConfigManager.h>

#include <string>

namespace orvo {

// Readies `cfg` for exporting `file`. For a camera RAW file, unless `from_cache`: the RAW cache
// is neither read nor written, and the decoding is at full size unless the settings file or a
// --set names "RAWConvertSmall" itself. True when `file` is then to be decoded whole (a RAW
// export), so that a first --fit is not made by the load from a preview.
bool ReadyRawExport(ConfigManager& cfg, const std::string& file, bool from_cache);

} // namespace orvo
