// The RAW settings as the image object reads them: by the names and defaults of the settings
// table, from the host's store each time they are needed, never held.
#pragma once

#include "image_object/imaging_kit.h"
#include "platform/win32/number_parse.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvo {

inline bool ReadSetting(const ConfigManager& cfg, const settings_store::Key& key) {
    return cfg.GetBool(std::wstring(key.name), settings_store::BoolDefault(key));
}

// What the decoder is given: the flag word and the two settings in tenths.
struct DecodeSettings {
    uint32_t flags = 0;
    int32_t brightness = 0;
    int32_t contrast = 0;
};

// The flag word is 16, plus 4 for a half-size decoding (as HalfSize says or, without it, as
// "RAWConvertSmall" says), plus 32 for the automatic white balance or 64 for the camera's. The
// settings are read in this order, and the numbers parsed as signed 32-bit decimals (raising
// the platform's number errors).
inline DecodeSettings ReadDecodeSettings(const ConfigManager& cfg, std::optional<bool> half_size) {
    DecodeSettings s;
    s.flags = half_size.value_or(ReadSetting(cfg, settings_store::kRawConvertSmall)) ? 20 : 16;
    s.flags += ReadSetting(cfg, settings_store::kRawAutoWB) ? 32 : 64;
    for (auto [key, value] : {std::pair{&settings_store::kRawBrightness, &s.brightness},
                              std::pair{&settings_store::kRawContrast, &s.contrast}})
        *value = platform::ParseInt32(
            cfg.GetString(std::wstring(key->name), std::wstring(key->default_value)));
    return s;
}

} // namespace orvo
