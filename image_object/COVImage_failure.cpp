// The reason of the last failed load or save, as the kit and the readers give it.
#include "image_object/COVImage.h"
#include "image_object/kit_failure.h"

#include "platform/win32/code_page.h"

#include <system_error>

const COVFailure& COVImage::GetLastFailure() const {
    return m_LastFailure;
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
