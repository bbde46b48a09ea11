#include "photo/raw_export.h"

#include "batch/files.h"

#include <orvo/platform/settings_store/settings_keys.h>

namespace orvo {

void ReadyRawExports(ConfigManager& cfg, bool from_cache) {
    if (from_cache)
        return;
    cfg.SetBool(std::wstring(settings_store::kEnableRawCache.name), false);
    // A line break is no value a setting holds, so it marks the key as unset.
    const std::wstring small(settings_store::kRawConvertSmall.name);
    if (cfg.GetString(small, L"\n") == L"\n")
        cfg.SetBool(small, false);
}

bool IsRawExport(const ConfigManager& cfg, const std::string& file, bool from_cache) {
    return !from_cache && IsRawName(file, cfg);
}

} // namespace orvo
