// What the kit reads from a file's name.
#pragma once

#include <string>
#include <string_view>

namespace kit::io {

// The extension of the last component of `name`, period included, in ASCII lower case (".jpg"
// of "a/B.JPG"); "" when the component has no period. The format tables are matched by it.
std::string LowerExtension(std::string_view name);

} // namespace kit::io
