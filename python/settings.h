// orvo.Settings: the settings store the image object reads its RAW settings from.
#pragma once

#include "platform/settings_store/ConfigManager.h"

#include <memory>

namespace orvo::python {

// A store shared by the Settings object and every image loaded with it, which must not lose it.
struct Settings {
    std::shared_ptr<ConfigManager> store = std::make_shared<ConfigManager>();
};

// The store a call was given, or a new one with the defaults when it was given None.
std::shared_ptr<ConfigManager> StoreOf(const Settings* settings);

} // namespace orvo::python
