#include "platform/win32/errors.h"

#include <cstring>

namespace platform {

// Out-of-line destructors anchor each type's identity in this library, so a host catches the
// same type that any library of the project throws.
Error::Error(const std::string& message) : std::runtime_error(message) {}
Error::~Error() = default;
IOError::~IOError() = default;
FormatError::~FormatError() = default;
OverflowError::~OverflowError() = default;
ArgumentError::~ArgumentError() = default;
OutOfMemoryError::~OutOfMemoryError() = default;

std::string SystemMessage(const std::string& what, int errnum) {
    char buffer[256];
    // GNU strerror_r returns the message, which may or may not be the buffer.
    const char* reason = strerror_r(errnum, buffer, sizeof buffer);
    return what + ": " + reason;
}

} // namespace platform
