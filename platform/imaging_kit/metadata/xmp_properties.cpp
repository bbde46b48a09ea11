/*
 * Edits an XMP packet as plain text, without an XML parser. A working copy is changed, while the
 * prefixes bound to each namespace are looked up in the original packet. Values are rewritten
 * first, then thumbnails are removed; both steps scan for whole qualified names, collect offsets,
 * and only then change the text. Padding comes last, once the net growth is known.
 */
#include "platform/imaging_kit/metadata/xmp_properties.h"

#include <vector>

namespace kit::metadata {

namespace {

bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

// The prefixes that the packet binds to `ns` (xmlns:P="ns" or xmlns:P='ns').
std::vector<std::string> PrefixesOf(std::string_view packet, std::string_view ns) {
    // A packet may declare the same prefix several times, and it is then listed as often. The
    // callers can bear this: setting a value again writes the same text.
    std::vector<std::string> prefixes;
    constexpr std::string_view kXmlns = "xmlns:";
    for (size_t at = packet.find(kXmlns); at != std::string_view::npos;
         at = packet.find(kXmlns, at + 1)) {
        size_t end = at + kXmlns.size();
        while (end < packet.size() && IsNameCharacter(packet[end]))
            ++end;
        const std::string_view prefix = packet.substr(at + kXmlns.size(), end - at - kXmlns.size());
        size_t value = end;
        while (value < packet.size() && (packet[value] == ' ' || packet[value] == '='))
            ++value;
        // The matching quote must follow the namespace at once, so a longer one that merely begins
        // with it, such as xap/1.0/mm/ after xap/1.0/, does not count.
        if (value < packet.size() && (packet[value] == '"' || packet[value] == '\'') &&
            packet.substr(value + 1, ns.size()) == ns && value + 1 + ns.size() < packet.size() &&
            packet[value + 1 + ns.size()] == packet[value])
            prefixes.emplace_back(prefix);
    }
    return prefixes;
}

// Each qualified name `prefix:name` of the text that stands alone: not part of a longer name.
template <class Visit>
void ForEachName(const std::string& text, const std::string& qualified, Visit visit) {
    for (size_t at = text.find(qualified); at != std::string::npos;
         at = text.find(qualified, at + 1)) {
        const size_t end = at + qualified.size();
        // Skips tiff:Orientation inside mytiff:Orientation or tiff:OrientationX. A '<' or '/'
        // before the name passes, so visitors see closing tags too and must sort them out.
        if ((at > 0 && IsNameCharacter(text[at - 1])) ||
            (end < text.size() && (IsNameCharacter(text[end]) || text[end] == ':')))
            continue;
        visit(at, end);
    }
}

// Replaces the value of each attribute `qualified="..."` and simple element
// `<qualified>...</qualified>`.
void SetValue(std::string& text, const std::string& qualified, const std::string& value) {
    std::vector<std::pair<size_t, size_t>> values; // first and end of each old value
    ForEachName(text, qualified, [&](size_t at, size_t end) {
        if (at > 0 && text[at - 1] == '<') {
            if (end < text.size() && text[end] == '>') {
                // The value runs to the next tag; for an empty element the range is empty and the
                // new value is inserted there.
                const size_t close = text.find('<', end + 1);
                if (close != std::string::npos)
                    values.emplace_back(end + 1, close);
            }
            return;
        }
        size_t quote = end;
        while (quote < text.size() && (text[quote] == ' ' || text[quote] == '='))
            ++quote;
        // Without an '=' or space after the name this is no attribute; the closing tag
        // </tiff:Orientation> leaves here.
        if (quote == end || quote >= text.size() || (text[quote] != '"' && text[quote] != '\''))
            return;
        const size_t close = text.find(text[quote], quote + 1);
        if (close != std::string::npos)
            values.emplace_back(quote + 1, close);
    });
    // Back to front, because a new value may differ in length: 4000 becoming 800 moves all that
    // follows, but not the offsets before it.
    for (auto it = values.rbegin(); it != values.rend(); ++it)
        text.replace(it->first, it->second - it->first, value);
}

// Takes out each element `<qualified ...>...</qualified>` or `<qualified .../>`.
void RemoveElement(std::string& text, const std::string& qualified) {
    std::vector<std::pair<size_t, size_t>> elements;
    ForEachName(text, qualified, [&](size_t at, size_t end) {
        if (at == 0 || text[at - 1] != '<')
            return;
        const size_t tag_end = text.find('>', end);
        if (tag_end == std::string::npos)
            return;
        // A self-closing element has no closing tag; searching for one would run on into a later
        // element.
        if (text[tag_end - 1] == '/') {
            elements.emplace_back(at - 1, tag_end + 1);
            return;
        }
        const std::string close = "</" + qualified + ">";
        const size_t closing = text.find(close, tag_end);
        if (closing != std::string::npos)
            elements.emplace_back(at - 1, closing + close.size());
    });
    // Also back to front. A range that starts inside the one before it is skipped, so that the
    // same bytes are not erased twice.
    for (auto it = elements.rbegin(); it != elements.rend(); ++it)
        if (it + 1 == elements.rend() || (it + 1)->second <= it->first)
            text.erase(it->first, it->second - it->first);
}

// Gives up to `bytes` of the padding before the packet's trailer (XMP part 1, 7.3.2: whitespace
// left for edits in place).
void ShrinkPadding(std::string& text, size_t bytes) {
    const size_t trailer = text.rfind("<?xpacket end");
    if (trailer == std::string::npos)
        return;
    // Walks back from the trailer over whitespace only, for at most `bytes` characters. With less
    // padding than that, the packet stays larger than it was.
    size_t first = trailer;
    while (first > 0 && trailer - first < bytes &&
           (text[first - 1] == ' ' || text[first - 1] == '\n' || text[first - 1] == '\r' ||
            text[first - 1] == '\t'))
        --first;
    text.erase(first, trailer - first);
}

} // namespace

std::string EditedXmpPacket(std::string_view packet, uint32_t width, uint32_t height,
                            uint32_t orientation) {
    std::string text(packet);
    for (const XmpSizeProperty& p : kXmpSizeProperties) {
        const uint32_t value = p.fact == PictureFact::Orientation ? orientation
                               : p.fact == PictureFact::Width     ? width
                                                                  : height;
        for (const std::string& prefix : PrefixesOf(packet, p.ns))
            SetValue(text, prefix + ":" + std::string(p.name), std::to_string(value));
    }
    for (const std::string& prefix : PrefixesOf(packet, kXmpNamespace))
        RemoveElement(text, prefix + ":" + std::string(kXmpThumbnailsName));
    // Measured after the thumbnails are gone, since their bytes offset longer values. A packet of
    // 3000 bytes that ends at 3003 gives up 3 of padding; one that shrank is not padded out.
    if (text.size() > packet.size())
        ShrinkPadding(text, text.size() - packet.size());
    return text;
}

} // namespace kit::metadata
