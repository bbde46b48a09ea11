#include "image_object/exif_listing.h"

#include "platform/win32/code_page.h"
#include "platform/win32/debug_trace.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace orvo {

namespace {

// Calls `line` with each run of bytes between line feeds of the listing, up to its first zero
// byte and never past `length`.
template <typename Line>
void ForEachLine(const char* block, size_t length, Line line) {
    if (block == nullptr)
        return;
    // memchr stops at `length`, so a listing without a terminating zero is never read past.
    const void* zero = std::memchr(block, '\0', length);
    const std::string_view listing(block, zero ? static_cast<const char*>(zero) - block : length);
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        if (end == std::string_view::npos)
            end = listing.size();
        if (end > start)
            line(listing.substr(start, end - start));
        start = end + 1;
    }
}

// The text up to the next space, taken off the front of `rest`; nothing when there is no space.
std::optional<std::string_view> Word(std::string_view& rest) {
    const size_t space = rest.find(' ');
    if (space == std::string_view::npos || space == 0)
        return std::nullopt;
    const std::string_view word = rest.substr(0, space);
    rest.remove_prefix(space + 1);
    return word;
}

} // namespace

void TraceTagListing(const char* block, size_t length) {
    ForEachLine(block, length, [](std::string_view line) {
        platform::trace::OutputDebugLine(platform::AnsiToWide(line));
    });
}

std::vector<COVExifTag> ParseTagListing(const char* block, size_t length) {
    std::vector<COVExifTag> tags;
    ForEachLine(block, length, [&tags](std::string_view rest) {
        const auto group = Word(rest);
        const auto name = group ? Word(rest) : std::nullopt;
        const auto number = name ? Word(rest) : std::nullopt;
        uint16_t tag = 0;
        if (!number || number->size() < 3 || number->substr(0, 2) != "0x")
            return;
        const char* end = number->data() + number->size();
        const auto [stop, error] = std::from_chars(number->data() + 2, end, tag, 16);
        if (stop != end || error != std::errc())
            return;
        tags.push_back({platform::AnsiToWide(*group), platform::AnsiToWide(*name), tag,
                        platform::AnsiToWide(rest)});
    });
    return tags;
}

} // namespace orvo
