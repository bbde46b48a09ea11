#include "image_object/COVExif.h"

#include "image_object/exif_listing.h"
#include "image_object/imaging_kit.h"
#include "image_object/kit_handles.h"
#include "platform/win32/code_page.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace {

// The listing block belongs to its reader for the length of the call, whatever leaves it.
struct GlobalBlockFree {
    void operator()(void* block) const { GlobalFree(block); }
};
using ListingBlock = std::unique_ptr<void, GlobalBlockFree>;

// The EXIF handle of the file's source (null when the file or its EXIF data cannot be read).
HISEXIF OpenExif(const std::wstring& filename) {
    const std::optional<std::string> name = platform::WideToName(filename);
    orvo::KitSource source(name ? _IS3OpenFileSource(name->c_str()) : nullptr);
    if (!source)
        return nullptr;
    // The handle keeps what it needs of the file.
    return _IS3EXIFInitialize(source.get(), 0, 2);
}

// The handle's listing, lines cut at max_line bytes.
ListingBlock Listing(HISEXIF exif, uint32_t max_line, uint32_t& length) {
    HGLOBAL text = nullptr;
    length = 0;
    _IS3EXIFGetTagList(exif, &text, &length, max_line);
    return ListingBlock(text);
}

} // namespace

COVExif::COVExif() : m_Exif(nullptr) {
    _IS3Initialize();
}

// A handle still held is released with the object; the kit is shut down.
COVExif::~COVExif() {
    Close();
    _IS3Exit();
}

// Each object holds the kit from its construction to its destruction, the one moved from too.
COVExif::COVExif(COVExif&& Other) noexcept : m_Exif(std::exchange(Other.m_Exif, nullptr)) {
    _IS3Initialize();
}

COVExif& COVExif::operator=(COVExif&& Other) noexcept {
    if (this != &Other) {
        Close();
        m_Exif = std::exchange(Other.m_Exif, nullptr);
    }
    return *this;
}

bool COVExif::ParseFile(const std::wstring& Filename) {
    const std::optional<std::string> name = platform::WideToName(Filename);
    orvo::KitSource source(name ? _IS3OpenFileSource(name->c_str()) : nullptr);
    if (!source)
        return false;
    Close();
    m_Exif = _IS3EXIFInitialize(source.get(), 0, 2);
    // The handle keeps what it needs of the file.
    source.Close();
    if (m_Exif == nullptr)
        return false;

    uint32_t length = 0;
    const ListingBlock block = Listing(static_cast<HISEXIF>(m_Exif), 255, length);
    orvo::TraceTagListing(static_cast<const char*>(block.get()), length);
    return true;
}

void COVExif::Close() {
    if (m_Exif == nullptr)
        return;
    _IS3EXIFRelease(static_cast<HISEXIF>(m_Exif));
    m_Exif = nullptr;
}

bool COVExif::ReadTags(const std::wstring& Filename, std::vector<COVExifTag>& Tags) {
    Tags.clear();
    const HISEXIF exif = OpenExif(Filename);
    if (exif == nullptr)
        return false;
    uint32_t length = 0;
    // No line is cut: the longest value the kit lists fits in 32 bits of bytes.
    const ListingBlock block = Listing(exif, UINT32_MAX, length);
    _IS3EXIFRelease(exif);
    if (block == nullptr)
        return false;
    Tags = orvo::ParseTagListing(static_cast<const char*>(block.get()), length);
    return !Tags.empty();
}
