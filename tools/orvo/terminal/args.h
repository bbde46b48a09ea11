// Reading a subcommand's arguments front to back: options (with "--name value" or
// "--name=value"), operands, and "--", after which everything is an operand.
#pragma once

#include "commands/command.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvo {

class ArgReader {
public:
    explicit ArgReader(const Arguments& args) : args_(args) {}

    // True while arguments are left; steps over a first "--".
    bool More();

    // True, and past it, when the current argument is the flag `name` (or `alias`).
    bool Flag(std::string_view name, std::string_view alias = {});

    // The value of the option `name` when it is the current argument, and past it.
    std::optional<std::string> Value(std::string_view name);

    // The current argument as an operand, and past it. An unknown option is a usage error.
    std::string Operand();

    // The current argument as a further value of `option` (which takes several), and past it.
    std::string TakeValue(std::string_view option);

private:
    const Arguments& args_;
    size_t pos_ = 0;
    bool ended_ = false;
};

// Whole numbers and decimals from the command line, in a range; anything else is a usage error
// naming the option. The decimal point is always '.', whatever the locale.
int32_t ParseInt(const std::string& text, std::string_view option, int32_t min, int32_t max);
double ParseDouble(const std::string& text, std::string_view option, double min, double max);

} // namespace orvo
