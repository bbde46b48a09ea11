// The reason of the last failed load or save, as the kit and the readers give it.
#include "image_object/COVImage.h"
#include "image_object/kit_failure.h"

#include "platform/win32/code_page.h"

#include <algorithm>
#include <string>
#include <system_error>

// Turns the error state kept by the kit and the RAW decoder into COVFailure values under one set
// of codes, and hands out the failure and warnings the picture object has recorded. KitFailure and
// RawFailure only build a value; the loading and conversion code stores it in m_LastFailure.
const COVFailure& COVImage::GetLastFailure() const {
    return m_LastFailure;
}

const std::vector<std::wstring>& COVImage::GetWarnings() const {
    return m_Warnings;
}

void COVImage::KeepKitWarnings() {
    const std::string lines = _IS3TakeWarnings();
    // A last line without a newline still counts, and a final newline adds no empty entry: "a\nb"
    // gives "a" at 0 and "b" at 2, then at becomes 4 and the loop ends.
    for (size_t at = 0; at < lines.size();) {
        const size_t end = std::min(lines.find('\n', at), lines.size());
        m_Warnings.push_back(platform::AnsiToWide(lines.substr(at, end - at)));
        at = end + 1;
    }
}

namespace orvo {

// The caller passes the code, but the system error and message are read from the kit here, so call
// this before further kit calls.
COVFailure KitFailure(uint32_t KitError) {
    const int system_error = _IS3GetLastSystemError();
    return {KitError,
            system_error != 0 ? platform::AnsiToWide(std::generic_category().message(system_error))
                              : std::wstring(),
            platform::AnsiToWide(_IS3GetLastErrorMessage())};
}

COVFailure RawFailure() {
    uint32_t kit_error = 0;
    // Decoder codes become kit codes, so callers compare one set; a code not listed counts as bad
    // data.
    switch (_SARAW_GetLastError()) {
    case SARAW_ERR_OK:
        return {};
    case SARAW_ERR_BAD_ARGUMENT:
        kit_error = IS3_ERR_BAD_ARGUMENT;
        break;
    case SARAW_ERR_NOT_READY:
        kit_error = IS3_ERR_NOT_INITIALIZED;
        break;
    case SARAW_ERR_READ:
        kit_error = IS3_ERR_READ;
        break;
    case SARAW_ERR_UNSUPPORTED:
    case SARAW_ERR_NO_X3F_DECODER:
        kit_error = IS3_ERR_UNSUPPORTED;
        break;
    case SARAW_ERR_OUT_OF_MEMORY:
        kit_error = IS3_ERR_OUT_OF_MEMORY;
        break;
    case SARAW_ERR_TOO_LARGE:
        kit_error = IS3_ERR_TOO_LARGE;
        break;
    default:
        kit_error = IS3_ERR_BAD_DATA;
        break;
    }
    return {kit_error, {}, platform::AnsiToWide(_SARAW_GetLastErrorMessage())};
}

} // namespace orvo
