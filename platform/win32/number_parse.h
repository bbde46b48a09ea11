// Number parsing for settings texts.
#pragma once

#include "../../orvo_export.h"

#include <cstdint>
#include <string_view>

namespace platform {

// A signed 32-bit decimal: optional white space, an optional sign, one or more digits, optional
// white space, and nothing else. Raises FormatError for any other text and OverflowError for a
// number beyond the 32-bit range.
ORVO_EXPORT int32_t ParseInt32(std::wstring_view text);

} // namespace platform
