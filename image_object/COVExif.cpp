#include "image_object/COVExif.h"

#include "image_object/exif_listing.h"
#include "image_object/imaging_kit.h"
#include "image_object/kit_handles.h"
#include "platform/win32/code_page.h"

#include <memory>

namespace {

// The listing block belongs to ParseFile for the length of the call, whatever leaves it.
struct GlobalBlockFree {
    void operator()(void* block) const { GlobalFree(block); }
};
using ListingBlock = std::unique_ptr<void, GlobalBlockFree>;

} // namespace

COVExif::COVExif() : m_Exif(nullptr) {
    _IS3Initialize();
}

// A handle still held is the host's to release with Close; only the kit is shut down here.
COVExif::~COVExif() {
    _IS3Exit();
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

    HGLOBAL text = nullptr;
    uint32_t length = 0;
    _IS3EXIFGetTagList(static_cast<HISEXIF>(m_Exif), &text, &length, 255);
    const ListingBlock block(text);
    orvo::TraceTagListing(static_cast<const char*>(block.get()), length);
    return true;
}

void COVExif::Close() {
    if (m_Exif == nullptr)
        return;
    _IS3EXIFRelease(static_cast<HISEXIF>(m_Exif));
    m_Exif = nullptr;
}
