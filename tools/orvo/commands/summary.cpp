// The EXIF summary of a picture. A JPEG file is read by the summary reader itself; for a file of
// another kind the imaging kit finds the EXIF block (as it does for orvo tags) and the summary
// reader reads that.
#include "commands/summary.h"

#include "batch/files.h"
#include "photo/kit_use.h"
#include "terminal/terminal_text.h"

#include <orvo/image_object/imaging_kit.h>

#include <cstdio>
#include <memory>

namespace orvo {

namespace {

// Why the summary reader refused a file, as the reader tells it.
std::string WhyNoSummary(const ExifInfo& e) {
    switch (e.GetLastFailure()) {
    case ExifInfo::Failure::System:
        return Utf8(e.GetLastSystemError());
    case ExifInfo::Failure::NotJpeg:
        return Utf8(e.GetLastReaderError());
    default:
        return "its JPEG sections are damaged or end before the image data (" +
               Utf8(e.GetLastReaderError()) + ")";
    }
}

struct ExifRelease {
    void operator()(IS3Exif* exif) const { _IS3EXIFRelease(exif); }
};
struct SourceClose {
    void operator()(IS3Source* source) const { _IS3CloseSource(source); }
};
struct BlockFree {
    void operator()(void* block) const { GlobalFree(block); }
};

// The summary of a picture of another kind than JPEG, from the EXIF block the kit finds in it:
// false with the reason when the kit reads no such picture. A picture without EXIF data has an
// empty summary.
bool SummaryThroughTheKit(const std::string& file, ExifInfo& e, std::string& why_not) {
    const KitUse kit;
    const std::unique_ptr<IS3Source, SourceClose> source(_IS3OpenFileSource(file.c_str()));
    if (!source) {
        why_not = _IS3GetErrorText(_IS3GetLastError());
        return false;
    }
    const std::unique_ptr<IS3Exif, ExifRelease> exif(_IS3EXIFInitialize(source.get(), 0, 2));
    if (!exif) {
        const uint32_t error = _IS3GetLastError();
        if (error == IS3_ERR_NO_EXIF)
            return true;
        // exiv2 calls some files it cannot place damaged.
        unsigned char head[64];
        const size_t got = ReadHead(file, head, sizeof head);
        const bool unknown = error == IS3_ERR_UNKNOWN_FORMAT ||
                             (error == IS3_ERR_BAD_DATA && _IS3FormatOfHead(head, got) == nullptr);
        why_not = unknown
                      ? "not a picture whose EXIF data orvo reads (JPEG, TIFF, PNG, WebP, HEIF, "
                        "camera RAW)"
                      : _IS3GetErrorText(error);
        return false;
    }
    HGLOBAL bytes = nullptr;
    uint32_t length = 0;
    const bool got = _IS3EXIFGetBlock(exif.get(), &bytes, &length) != 0;
    const std::unique_ptr<void, BlockFree> block(bytes);
    if (!got) {
        why_not =
            std::string("its EXIF data cannot be read: ") + _IS3GetErrorText(_IS3GetLastError());
        return false;
    }
    if (!e.ParseExifBlock(static_cast<const unsigned char*>(block.get()), length)) {
        why_not = "its EXIF block is damaged (" + Utf8(e.GetLastReaderError()) + ")";
        return false;
    }
    return true;
}

} // namespace

bool Summarise(const std::string& file, bool strict, ExifInfo& e, std::string& why_not) {
    e.SetReadAsCamerasWrite(!strict);
    // Standard output holds the results alone (JSON stays JSON).
    e.SetMessageStream(stderr);
    if (e.ParseFile(Wide(file)))
        return true;
    if (e.GetLastFailure() != ExifInfo::Failure::NotJpeg || !WhyNotReadable(file).empty()) {
        why_not = WhyNoSummary(e);
        return false;
    }
    return SummaryThroughTheKit(file, e, why_not);
}

} // namespace orvo
