/*
 * Walks a command's arguments with one shared position that moves only when an argument is
 * accepted. A caller loops on More, offers the current argument to Flag and Value, and falls back
 * to Operand, which rejects unknown options. ParseInt and ParseDouble then check the texts taken.
 */
#include "terminal/args.h"

#include <charconv>
#include <cstdio>

namespace orvo {

// Must return true before Flag, Value or Operand is called, as they index the current argument
// without a bounds check. Only the first "--" is skipped; a later one is an operand.
bool ArgReader::More() {
    if (!ended_ && pos_ < args_.size() && args_[pos_] == "--") {
        ended_ = true;
        ++pos_;
    }
    return pos_ < args_.size();
}

bool ArgReader::Flag(std::string_view name, std::string_view alias) {
    if (ended_ || (args_[pos_] != name && (alias.empty() || args_[pos_] != alias)))
        return false;
    ++pos_;
    return true;
}

std::optional<std::string> ArgReader::Value(std::string_view name) {
    if (ended_)
        return std::nullopt;
    const std::string& arg = args_[pos_];
    if (arg == name) {
        ++pos_;
        return TakeValue(name);
    }
    // The '=' must follow the name directly: for "--set", "--set=A=1" gives "A=1", while
    // "--settings=x" does not match.
    if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
        arg[name.size()] == '=') {
        ++pos_;
        return arg.substr(name.size() + 1);
    }
    return std::nullopt;
}

std::string ArgReader::TakeValue(std::string_view option) {
    if (pos_ >= args_.size())
        throw UsageError("option " + std::string(option) + " needs a value");
    // Taken whatever it looks like, so a value may begin with '-'.
    return args_[pos_++];
}

std::string ArgReader::Operand() {
    const std::string& arg = args_[pos_];
    // A lone "-" is an operand, as is anything after "--".
    if (!ended_ && arg.size() > 1 && arg[0] == '-')
        throw UsageError("unknown option " + arg);
    ++pos_;
    return arg;
}

namespace {

std::string Show(int32_t v) {
    return std::to_string(v);
}

std::string Show(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

template <typename T>
T ParseNumber(const std::string& text, std::string_view option, T min, T max, const char* kind) {
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The whole text must be used up: "12x", " 5" and "+5" are all refused.
    if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) {
        throw UsageError(std::string(option) + ": '" + text + "' is not " + kind + " from " +
                         Show(min) + " to " + Show(max));
    }
    return value;
}

} // namespace

int32_t ParseInt(const std::string& text, std::string_view option, int32_t min, int32_t max) {
    return ParseNumber<int32_t>(text, option, min, max, "a whole number");
}

double ParseDouble(const std::string& text, std::string_view option, double min, double max) {
    return ParseNumber<double>(text, option, min, max, "a number");
}

} // namespace orvo
