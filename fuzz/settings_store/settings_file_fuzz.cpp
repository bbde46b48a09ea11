// The settings file reader over any bytes: it refuses with FormatError or gives settings that
// write and read back unchanged; asked for the settings table's keys alone, it refuses or gives
// the same settings.
#include "platform/settings_store/settings_file.h"
#include "platform/win32/errors.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    settings_store::Settings settings;
    try {
        settings = settings_store::ParseSettingsFile(bytes, "fuzz.cfg");
    } catch (const platform::FormatError&) {
        return 0;
    }
    try {
        if (settings_store::ParseSettingsFile(bytes, "fuzz.cfg",
                                              settings_store::Keys::OfTheTable) != settings)
            std::abort(); // the table's check changed what was read
    } catch (const platform::FormatError&) {
    }
    const std::string written = settings_store::FormatSettingsFile(settings);
    if (settings_store::ParseSettingsFile(written, "written.cfg") != settings)
        std::abort(); // a saved file would not load as it was saved
    return 0;
}
