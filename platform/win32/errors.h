// The platform's errors: what the platform operations raise (file operations, bitmaps, number
// parsing). Each carries a message a person can act on: the file or value, and the reason.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message);
    ~Error() override;
};

// A file could not be read, written, renamed or deleted.
class IOError : public Error {
public:
    using Error::Error;
    ~IOError() override;
};

// Text or bytes that are not in the expected form.
class FormatError : public Error {
public:
    using Error::Error;
    ~FormatError() override;
};

// A number beyond the range of its type.
class OverflowError : public Error {
public:
    using Error::Error;
    ~OverflowError() override;
};

// An argument the operation cannot take (a bitmap of size 0, a rectangle outside the bitmap).
class ArgumentError : public Error {
public:
    using Error::Error;
    ~ArgumentError() override;
};

class OutOfMemoryError : public Error {
public:
    using Error::Error;
    ~OutOfMemoryError() override;
};

// "<what>: <strerror(errnum)>", for errors that come from a system call.
std::string SystemMessage(const std::string& what, int errnum);

} // namespace platform
