// The platform's errors: what the platform operations raise (file operations, bitmaps, number
// parsing). Each carries a message a person can act on: the file or value, and the reason.
#pragma once

#include "../../orvo_export.h"

#include <stdexcept>
#include <string>

namespace platform {

class ORVO_EXPORT Error : public std::runtime_error {
public:
    explicit Error(const std::string& message);
    ~Error() override;
};

// A file could not be read, written, renamed or deleted.
class ORVO_EXPORT IOError : public Error {
public:
    using Error::Error;
    ~IOError() override;
};

// Text or bytes that are not in the expected form.
class ORVO_EXPORT FormatError : public Error {
public:
    using Error::Error;
    ~FormatError() override;
};

// A number beyond the range of its type.
class ORVO_EXPORT OverflowError : public Error {
public:
    using Error::Error;
    ~OverflowError() override;
};

// An argument the operation cannot take (a bitmap of size 0, a rectangle outside the bitmap).
class ORVO_EXPORT ArgumentError : public Error {
public:
    using Error::Error;
    ~ArgumentError() override;
};

class ORVO_EXPORT OutOfMemoryError : public Error {
public:
    using Error::Error;
    ~OutOfMemoryError() override;
};

// "<what>: <strerror(errnum)>", for errors that come from a system call.
ORVO_EXPORT std::string SystemMessage(const std::string& what, int errnum);

} // namespace platform
