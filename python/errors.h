// The module's exceptions: orvo.Error and a subclass per kind of failure, each raised with the
// library's reason. C++ code throws Failure (with or without the GIL); the module turns it into
// the Python exception of its kind.
#pragma once

struct COVFailure;

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orvo::python {

enum class Kind {
    Other,       // orvo.Error itself
    NotFound,    // no file of that name
    NotAFile,    // a folder, a pipe, a device
    FileError,   // the system refused to read or write it
    ReadOnly,    // a file that may not be written
    NotAPicture, // no format the libraries read
    Damaged,     // damaged or truncated
    Unsupported, // a variant of its format that is not read
    TooLarge,    // beyond the pixel limit or the 32-bit byte count
    OutOfMemory,
    NotPerfect, // a lossless turn would trim edge blocks
    Settings,   // an unknown setting, or a value not of its kind
};

class Failure : public std::runtime_error {
public:
    Failure(Kind kind, const std::string& path, const std::string& reason)
        : std::runtime_error(path.empty() ? reason : path + ": " + reason), kind_(kind),
          path_(path) {}
    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }

private:
    Kind kind_;
    std::string path_;
};

// The kind of a file that cannot be read at all (missing, a folder, refused by the system);
// Kind::Other when it is a readable regular file.
Kind KindOfFile(const std::string& path);

// The kind of an imaging kit error code (IS3_ERR_...).
Kind KindOfKitError(uint32_t code);

// The kind of a failed load of `path`: the file's own state first, then the kit's code; a
// readable file that no code describes (the RAW decoder's refusals) is damaged.
Kind KindOfLoadFailure(const std::string& path, const COVFailure& failure);

// The kind of a failed save or encoding: the kit's code, else the system's refusal.
Kind KindOfSaveFailure(const COVFailure& failure);

} // namespace orvo::python
