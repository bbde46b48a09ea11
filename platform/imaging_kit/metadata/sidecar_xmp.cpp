// _IS3MergeMetadataXmp: the XMP sidecar a photo editor keeps beside a photo (NAME.xmp), whose
// edits (rating, label, keywords, title, description) are the photographer's last word on the
// photo and replace what the file itself says.
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/metadata/exiv2_support.h"
#include "platform/imaging_kit/metadata/metadata.h"

#include <new>
#include <optional>
#include <string_view>

namespace {

// The properties a sidecar brings, each whole (a keyword list, a title in every language).
constexpr std::string_view kSidecarProperties[] = {
    "Xmp.xmp.Rating", "Xmp.xmp.Label",      "Xmp.dc.subject", "Xmp.lr.hierarchicalSubject",
    "Xmp.dc.title",   "Xmp.dc.description",
};

// A sidecar is a packet of a few kilobytes; one beyond this is no sidecar.
constexpr uint32_t kMaxSidecarBytes = 16u << 20;

// The property `key` or one of its parts ("Xmp.dc.subject[1]", "Xmp.dc.title/...").
bool IsPropertyOrPart(const std::string& datum, std::string_view key) {
    return datum.starts_with(key) &&
           (datum.size() == key.size() || datum[key.size()] == '[' || datum[key.size()] == '/');
}

std::optional<Exiv2::XmpData> ParsedXmp(std::string_view packet) {
    Exiv2::XmpData xmp;
    if (Exiv2::XmpParser::decode(xmp, std::string(packet)) != 0)
        return std::nullopt;
    return xmp;
}

} // namespace

extern "C" HISMETA _IS3NewMetadata(void) {
    if (!kit::BeginCall())
        return nullptr;
    try {
        return new IS3Metadata;
    } catch (const std::bad_alloc&) {
        kit::Fail(IS3_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
}

extern "C" int _IS3MergeMetadataXmp(HISMETA meta, const void* xmp, uint32_t size,
                                    uint32_t* orientation) {
    if (!kit::BeginCall())
        return 0;
    if (meta == nullptr || (xmp == nullptr && size != 0) || orientation == nullptr)
        return kit::Fail(IS3_ERR_BAD_ARGUMENT);
    if (size > kMaxSidecarBytes)
        return kit::Fail(IS3_ERR_TOO_LARGE);
    const auto lock = kit::metadata::LockExiv2();
    try {
        const std::optional<Exiv2::XmpData> sidecar =
            size == 0 ? std::nullopt
                      : ParsedXmp(std::string_view(static_cast<const char*>(xmp), size));
        if (!sidecar) {
            kit::NoteMessage("not an XMP packet that can be read");
            return kit::Fail(IS3_ERR_BAD_DATA);
        }
        // A packet carried as it stands no longer is: it is taken apart to take the edits.
        Exiv2::XmpData merged = meta->xmp;
        if (!meta->xmp_packet.empty()) {
            const auto& packet = meta->xmp_packet;
            merged = ParsedXmp(std::string_view(reinterpret_cast<const char*>(packet.data()),
                                                packet.size()))
                         .value_or(Exiv2::XmpData());
        }
        for (const std::string_view key : kSidecarProperties) {
            bool found = false;
            for (const Exiv2::Xmpdatum& datum : *sidecar)
                found = found || IsPropertyOrPart(datum.key(), key);
            if (!found)
                continue;
            for (auto it = merged.begin(); it != merged.end();)
                it = IsPropertyOrPart(it->key(), key) ? merged.erase(it) : std::next(it);
            for (const Exiv2::Xmpdatum& datum : *sidecar) {
                if (IsPropertyOrPart(datum.key(), key))
                    merged.add(datum);
            }
        }
        meta->xmp = std::move(merged);
        meta->xmp_packet.clear();
        meta->xmp_extensions.clear(); // the rest of the packet that no longer is
        // A sidecar's orientation is of the stored picture; one that its reader turned by other
        // means than an orientation code (HEIF's rotation and mirror boxes) keeps that turn.
        *orientation = meta->turned_by_reader ? 0 : kit::metadata::XmpOrientation(*sidecar);
        return 1;
    } catch (const std::bad_alloc&) {
        return kit::Fail(IS3_ERR_OUT_OF_MEMORY);
    } catch (const std::exception& e) {
        kit::NoteMessage(e.what());
        return kit::Fail(IS3_ERR_BAD_DATA);
    }
}
