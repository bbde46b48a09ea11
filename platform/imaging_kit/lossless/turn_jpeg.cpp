#include "platform/imaging_kit/lossless/turn_jpeg.h"

#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/libs/turbojpeg_handle.h"
#include "platform/imaging_kit/lossless/jpeg_layout.h"
#include "platform/imaging_kit/lossless/orientation.h"
#include "platform/imaging_kit/lossless/tiff_block.h"
#include "platform/imaging_kit/lossless/turn_codes.h"
#include "platform/imaging_kit/rgb_image.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace kit::lossless {

namespace {

// A progressive file can declare thousands of scans, each a pass over every block; the
// transformer has no cap of its own.
constexpr size_t kMaxScans = 256;

int OperationFor(uint32_t code) {
    static constexpr int kOps[8] = {TJXOP_NONE,       TJXOP_HFLIP, TJXOP_VFLIP,  TJXOP_TRANSPOSE,
                                    TJXOP_TRANSVERSE, TJXOP_ROT90, TJXOP_ROT180, TJXOP_ROT270};
    return kOps[code & 7];
}

struct Size {
    int width = 0, height = 0;
};

// The size a JPEG stream's frame header declares. Read from the header itself: TurboJPEG's reader
// of headers refuses samplings it has no name for, such as 4:1:1 turned (1:4), which its
// transformer makes.
std::optional<Size> FrameSize(std::span<const uint8_t> jpeg) {
    const auto layout = ReadLayout(jpeg);
    const auto frame = layout ? ReadFrame(*layout, jpeg) : std::nullopt;
    if (!frame || frame->width == 0 || frame->height == 0)
        return std::nullopt;
    return Size{static_cast<int>(frame->width), static_cast<int>(frame->height)};
}

// The coefficients transformed by libjpeg-turbo, every marker copied. Partial coding units at
// edges that the transform would move inside the picture are trimmed (TJXOPT_TRIM), so no output
// carries an unturned strip.
uint32_t TransformCoefficients(std::span<const uint8_t> jpeg, uint32_t code, Size& before,
                               Size& after, std::vector<uint8_t>& out) {
    libs::TjHandle handle(tjInitTransform());
    if (!handle)
        return IS3_ERR_OUT_OF_MEMORY;
    // The transformer keeps every coefficient of the picture: refuse what the header declares
    // beyond the kit's limits before it allocates.
    const auto size = FrameSize(jpeg);
    if (!size)
        return IS3_ERR_BAD_DATA;
    before = *size;
    if (const uint32_t error = CheckPictureSize(static_cast<uint32_t>(size->width),
                                                static_cast<uint32_t>(size->height)))
        return error;
    tjtransform transform{};
    transform.op = OperationFor(code);
    transform.options = TJXOPT_TRIM;
    unsigned char* data = nullptr;
    unsigned long data_size = 0;
    // STOPONWARNING: a damaged or truncated photo is left alone rather than rewritten with
    // grey blocks.
    const int rc = tjTransform(handle.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()),
                               1, &data, &data_size, &transform, TJFLAG_STOPONWARNING);
    libs::TjBuffer owned(data);
    if (rc != 0 || data == nullptr)
        return IS3_ERR_BAD_DATA;
    out.assign(data, data + data_size);
    const auto turned = FrameSize(out);
    if (!turned)
        return IS3_ERR_BAD_DATA;
    after = *turned;
    return IS3_ERR_OK;
}

// A JPEG thumbnail turned by `code`, or nothing when it is not one that turns.
std::optional<std::vector<uint8_t>> TurnThumbnail(std::span<const uint8_t> thumbnail,
                                                  uint32_t code) {
    TurnedJpeg turned;
    if (TurnJpeg(thumbnail, {code, false, false}, turned) != IS3_ERR_OK)
        return std::nullopt;
    return std::move(turned.main);
}

// Every EXIF segment's orientation made 1: a second segment, which readers pass over, would
// otherwise still say the old one to those that read it.
void UprightEveryExif(std::vector<uint8_t>& jpeg) {
    const auto layout = ReadLayout(jpeg);
    if (!layout)
        return;
    for (const Segment& s : layout->headers) {
        if (!IsApp(s, jpeg, 1, kExifSignature))
            continue;
        const std::span<uint8_t> tiff = PayloadAfter(std::span<uint8_t>(jpeg), s, kExifSignature);
        const auto facts = ReadExifFacts(tiff);
        if (facts && facts->orientation_at)
            PutNumber(tiff, *facts->orientation_at, facts->orientation_type, 1, facts->big_endian);
    }
}

// The EXIF block of a turned picture made true for it: the orientation 1 when the turn followed
// it, the pixel dimensions, and the thumbnail turned the same way. A turned thumbnail that is
// larger than the old one (TurboJPEG writes standard Huffman tables where a camera wrote its own)
// takes the old one's place at the block's end, or moves there when other data follows it. A
// thumbnail that does not turn, or whose turned form does not fit the segment, is removed by
// unlinking its directory.
void UpdateExif(std::vector<uint8_t>& jpeg, const TurnRequest& request, uint32_t code, Size after) {
    if (request.follow_orientation)
        UprightEveryExif(jpeg);
    if (code == kNoTurn)
        return;
    const auto layout = ReadLayout(jpeg);
    if (!layout)
        return;
    const Segment* app1 = FindApp(*layout, jpeg, 1, kExifSignature);
    if (app1 == nullptr)
        return;
    const size_t tiff_at = app1->PayloadOffset() + kExifSignature.size();
    const size_t tiff_size = app1->PayloadSize() - kExifSignature.size();
    const std::span<uint8_t> tiff(jpeg.data() + tiff_at, tiff_size);
    const auto facts = ReadExifFacts(tiff);
    if (!facts)
        return;
    const bool big = facts->big_endian;
    for (const auto& [dimension, value] :
         {std::pair{facts->pixel_x, after.width}, std::pair{facts->pixel_y, after.height}}) {
        if (dimension)
            PutNumber(tiff, dimension->at, dimension->type, static_cast<uint32_t>(value), big);
    }
    if (!facts->thumbnail_length_at || !facts->thumbnail_offset_at)
        return;
    const auto thumbnail = tiff.subspan(facts->thumbnail_offset, facts->thumbnail_length);
    const auto turned = TurnThumbnail(thumbnail, code);
    const bool at_end = facts->thumbnail_offset + facts->thumbnail_length == tiff_size;
    // The bytes the segment gains when the turned thumbnail goes to the block's end.
    const size_t growth =
        turned ? (at_end ? turned->size() - std::min(turned->size(), thumbnail.size())
                         : turned->size() + tiff_size % 2)
               : 0;
    if (turned && turned->size() <= thumbnail.size()) {
        // In place; bytes after its end-of-image marker are padding no reader looks at.
        std::memcpy(thumbnail.data(), turned->data(), turned->size());
        std::memset(thumbnail.data() + turned->size(), 0, thumbnail.size() - turned->size());
        Put32(tiff, *facts->thumbnail_length_at, static_cast<uint32_t>(turned->size()), big);
    } else if (turned && app1->PayloadSize() + growth <= kMaxSegmentPayload) {
        Put32(tiff, *facts->thumbnail_length_at, static_cast<uint32_t>(turned->size()), big);
        size_t at = tiff_at + facts->thumbnail_offset, old_size = thumbnail.size();
        if (!at_end) {
            // The old thumbnail's bytes become padding; the new one starts on a word boundary.
            std::memset(thumbnail.data(), 0, thumbnail.size());
            const size_t new_offset = tiff_size + tiff_size % 2;
            Put32(tiff, *facts->thumbnail_offset_at, static_cast<uint32_t>(new_offset), big);
            at = tiff_at + tiff_size;
            old_size = 0;
            jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(at), tiff_size % 2, 0);
            at += tiff_size % 2;
        }
        const size_t length = app1->size - 2 + growth;
        jpeg[app1->offset + 2] = static_cast<uint8_t>(length >> 8);
        jpeg[app1->offset + 3] = static_cast<uint8_t>(length);
        const auto from = jpeg.begin() + static_cast<std::ptrdiff_t>(at);
        jpeg.insert(jpeg.erase(from, from + static_cast<std::ptrdiff_t>(old_size)), turned->begin(),
                    turned->end());
    } else if (facts->next_directory_at) {
        Put32(tiff, *facts->next_directory_at, 0, big);
    }
}

// XMP's copy of the orientation made 1 in place, so that viewers that read XMP first agree with
// the EXIF tag.
void UprightXmp(std::vector<uint8_t>& jpeg) {
    const auto layout = ReadLayout(jpeg);
    const Segment* app1 = layout ? FindApp(*layout, jpeg, 1, kXmpSignature) : nullptr;
    if (app1 == nullptr)
        return;
    const std::string_view packet(
        reinterpret_cast<const char*>(jpeg.data()) + app1->PayloadOffset(), app1->PayloadSize());
    for (const size_t digit : XmpOrientationDigits(packet))
        jpeg[app1->PayloadOffset() + digit] = '1';
}

// The data after the picture: the pictures of the MP index turned like the main one (those that
// are JPEG pictures that turn; the others as they are), their entries made true for the new file;
// every other byte copied unchanged.
void CarryTrailer(std::span<const uint8_t> jpeg, const JpegLayout& source,
                  const TurnRequest& request, uint32_t code, TurnedJpeg& out) {
    const std::span<const uint8_t> trailer = jpeg.subspan(source.end);
    if (trailer.empty())
        return;
    const Segment* source_mpf = FindApp(source, jpeg, 2, kMpfSignature);
    const auto turned_layout = ReadLayout(out.main);
    const Segment* turned_mpf =
        turned_layout ? FindApp(*turned_layout, out.main, 2, kMpfSignature) : nullptr;
    std::optional<MpIndex> index;
    if (source_mpf != nullptr && turned_mpf != nullptr) {
        index = ReadMpIndex(
            PayloadAfter(std::span<const uint8_t>(out.main), *turned_mpf, kMpfSignature));
    }
    if (!index) {
        out.rest.push_back(trailer);
        return;
    }
    const size_t old_header = source_mpf->PayloadOffset() + kMpfSignature.size();
    const size_t new_header = turned_mpf->PayloadOffset() + kMpfSignature.size();
    // The pictures that lie within the trailer, in file order, not overlapping.
    std::vector<MpEntry*> pictures;
    for (size_t i = 1; i < index->entries.size(); ++i) {
        MpEntry& e = index->entries[i];
        const uint64_t start = uint64_t{old_header} + e.offset;
        if (e.size > 0 && e.offset > 0 && start >= source.end && start <= jpeg.size() &&
            e.size <= jpeg.size() - start)
            pictures.push_back(&e);
    }
    std::sort(pictures.begin(), pictures.end(),
              [](const MpEntry* a, const MpEntry* b) { return a->offset < b->offset; });
    size_t copied = source.end; // of the source, up to here
    uint64_t written = out.main.size();
    const std::span<uint8_t> mp =
        PayloadAfter(std::span<uint8_t>(out.main), *turned_mpf, kMpfSignature);
    for (MpEntry* e : pictures) {
        const size_t start = old_header + e->offset;
        if (start < copied)
            continue; // overlaps the one before: left as it is
        out.rest.push_back(jpeg.subspan(copied, start - copied));
        written += start - copied;
        std::span<const uint8_t> picture = jpeg.subspan(start, e->size);
        // The transform of the main picture, whatever the picture's own tag says; a preview
        // with a trailer of its own is kept as it is.
        TurnedJpeg turned;
        if (TurnJpeg(picture, {code, false, false}, turned) == IS3_ERR_OK && turned.rest.empty()) {
            if (request.follow_orientation)
                UpdateExif(turned.main, {code, true, false}, kNoTurn, {});
            out.storage.push_back(std::move(turned.main));
            picture = out.storage.back();
        }
        out.rest.push_back(picture);
        if (written - new_header <= UINT32_MAX) {
            Put32(mp, e->at + 4, static_cast<uint32_t>(picture.size()), index->big_endian);
            Put32(mp, e->at + 8, static_cast<uint32_t>(written - new_header), index->big_endian);
        }
        written += picture.size();
        copied = start + e->size;
    }
    out.rest.push_back(jpeg.subspan(copied));
    Put32(mp, index->entries.front().at + 4, static_cast<uint32_t>(out.main.size()),
          index->big_endian);
}

} // namespace

uint32_t TurnJpeg(std::span<const uint8_t> jpeg, const TurnRequest& request, TurnedJpeg& out) {
    const auto layout = ReadLayout(jpeg);
    if (!layout)
        return jpeg.size() >= 2 && jpeg[0] == 0xFF && jpeg[1] == 0xD8 ? IS3_ERR_BAD_DATA
                                                                      : IS3_ERR_UNKNOWN_FORMAT;
    if (layout->scans > kMaxScans)
        return IS3_ERR_UNSUPPORTED;
    // TurboJPEG turns 8-bit pictures only: the 12-bit ones of the extended process are a variant
    // it does not read, not a damaged file.
    if (const auto frame = ReadFrame(*layout, jpeg); frame && frame->precision != 8) {
        NoteMessage(frame->precision == 12 ? "12-bit samples; only 8-bit pictures are turned"
                                           : "samples of other than 8 bits");
        return IS3_ERR_UNSUPPORTED;
    }
    uint32_t code = request.code;
    out.orientation = JpegOrientation(*layout, jpeg);
    if (request.follow_orientation) {
        code = Compose(UprightFor(out.orientation), request.code);
        if (code == kNoTurn && (out.orientation == 0 || out.orientation == 1))
            return IS3_ERR_UNCHANGED;
    }
    out.applied = code;
    Size before, after;
    if (const uint32_t error =
            TransformCoefficients(jpeg.first(layout->end), code, before, after, out.main))
        return error;
    const Size kept = SwapsSides(code) ? Size{after.height, after.width} : after;
    out.trimmed_columns = static_cast<uint32_t>(before.width - kept.width);
    out.trimmed_rows = static_cast<uint32_t>(before.height - kept.height);
    if (request.perfect && (out.trimmed_columns != 0 || out.trimmed_rows != 0))
        return IS3_ERR_NOT_PERFECT;
    UpdateExif(out.main, request, code, after);
    if (request.follow_orientation)
        UprightXmp(out.main);
    CarryTrailer(jpeg, *layout, request, code, out);
    return IS3_ERR_OK;
}

} // namespace kit::lossless
