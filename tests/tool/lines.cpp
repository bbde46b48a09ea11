/*
 * Splits text at newlines; a final newline adds no empty line, and empty text gives none.
 */
#include "tool_test.h"

#include <sstream>

namespace tool_test {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace tool_test
