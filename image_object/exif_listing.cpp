#include "image_object/exif_listing.h"

#include "platform/win32/code_page.h"
#include "platform/win32/debug_trace.h"

#include <cstring>
#include <string_view>

namespace orvo {

void TraceTagListing(const char* block, size_t length) {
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
            platform::trace::OutputDebugLine(
                platform::AnsiToWide(listing.substr(start, end - start)));
        start = end + 1;
    }
}

} // namespace orvo
