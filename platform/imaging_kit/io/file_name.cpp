/*
 * Finds a file name's extension by text search alone.
 */
#include "platform/imaging_kit/io/file_name.h"

namespace kit::io {

std::string LowerExtension(std::string_view name) {
    const size_t slash = name.find_last_of('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    // Searched only after the last slash, so "a.b/c" yields none.
    const size_t dot = last.find_last_of('.');
    if (dot == std::string_view::npos)
        return "";
    std::string extension(last.substr(dot));
    // Independent of the locale; bytes of multi-byte UTF-8 characters pass unchanged.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

} // namespace kit::io
