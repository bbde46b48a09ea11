// The reason of the last failed load or save, as the kit and the readers give it.
#include "image_object/COVImage.h"
#include "image_object/kit_failure.h"

#include "platform/win32/code_page.h"

#include <algorithm>
#include <string>
#include <system_error>

const COVFailure& COVImage::GetLastFailure() const {
    return m_LastFailure;
}

const std::vector<std::wstring>& COVImage::GetWarnings() const {
    return m_Warnings;
}

void COVImage::KeepKitWarnings() {
    const std::string lines = _IS3TakeWarnings();
    for (size_t at = 0; at < lines.size();) {
        const size_t end = std::min(lines.find('\n', at), lines.size());
        m_Warnings.push_back(platform::AnsiToWide(lines.substr(at, end - at)));
        at = end + 1;
    }
}

namespace orvo {

COVFailure KitFailure(uint32_t KitError) {
    const int system_error = _IS3GetLastSystemError();
    return {KitError,
            system_error != 0 ? platform::AnsiToWide(std::generic_category().message(system_error))
                              : std::wstring(),
            platform::AnsiToWide(_IS3GetLastErrorMessage())};
}

} // namespace orvo
