#include "platform/imaging_kit/metadata/exif_carry.h"

#include "platform/imaging_kit/lossless/jpeg_layout.h"
#include "platform/imaging_kit/lossless/tiff_block.h"
#include "platform/imaging_kit/metadata/carried_tags.h"
#include "platform/imaging_kit/read/byte_reader.h"

#include <algorithm>
#include <array>

namespace kit::metadata {

namespace {

using namespace lossless;

constexpr size_t kMaxBlock = kMaxSegmentPayload - kExifSignature.size();

uint64_t DirectorySize(size_t entries) {
    return 2 + kTiffEntrySize * uint64_t{entries} + 4;
}

const DirectoryEntry* Find(const std::vector<DirectoryEntry>& entries, uint16_t tag) {
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [tag](const DirectoryEntry& e) { return e.tag == tag; });
    return it == entries.end() ? nullptr : &*it;
}

// A directory entry's 12 bytes, in the block's byte order.
struct Field {
    uint16_t tag = 0;
    std::array<uint8_t, kTiffEntrySize> bytes{};
};

Field FieldOf(std::span<const uint8_t> tiff, const DirectoryEntry& e) {
    Field f;
    f.tag = e.tag;
    std::copy_n(tiff.begin() + static_cast<ptrdiff_t>(e.value_at - 8), kTiffEntrySize,
                f.bytes.begin());
    return f;
}

// One SHORT or LONG, held in the entry itself.
Field NumberField(uint16_t tag, uint16_t type, uint32_t value, bool big) {
    Field f;
    f.tag = tag;
    Put16(f.bytes, 0, tag, big);
    Put16(f.bytes, 2, type, big);
    Put32(f.bytes, 4, 1, big);
    if (type == kTiffShort)
        Put16(f.bytes, 8, static_cast<uint16_t>(value), big);
    else
        Put32(f.bytes, 8, value, big);
    return f;
}

// Puts `field` in place of the one of its tag, or among the others in tag order (TIFF 6.0
// wants the entries sorted).
void Set(std::vector<Field>& fields, const Field& field) {
    const auto same = std::find_if(fields.begin(), fields.end(),
                                   [&](const Field& f) { return f.tag == field.tag; });
    if (same != fields.end()) {
        *same = field;
        return;
    }
    const auto after = std::find_if(fields.begin(), fields.end(),
                                    [&](const Field& f) { return f.tag > field.tag; });
    fields.insert(after, field);
}

// Where a directory and the values it points to end; nothing when a value's type has no known
// size.
std::optional<uint64_t> EndOf(uint32_t offset, const std::vector<DirectoryEntry>& entries) {
    uint64_t end = offset + DirectorySize(entries.size());
    for (const DirectoryEntry& e : entries) {
        const uint64_t component = TiffTypeSize(e.type);
        if (component == 0)
            return std::nullopt;
        const uint64_t size = component * e.count;
        if (size > 4)
            end = std::max(end, e.offset + size);
    }
    return end;
}

// Where everything the carried block keeps ends: its header, the first and the EXIF directory,
// the GPS and interoperability directories, and their values (a maker note among them).
std::optional<uint64_t> KeptEnd(std::span<const uint8_t> tiff, bool big, uint32_t ifd0_at,
                                const std::vector<DirectoryEntry>& ifd0, uint32_t exif_at,
                                const std::vector<DirectoryEntry>& exif) {
    std::optional<uint64_t> end = EndOf(ifd0_at, ifd0);
    const std::optional<uint64_t> exif_end = EndOf(exif_at, exif);
    if (!end || !exif_end)
        return std::nullopt;
    end = std::max(*end, *exif_end);
    const std::pair<const std::vector<DirectoryEntry>*, uint16_t> pointers[] = {
        {&ifd0, kGpsPointerTag}, {&exif, kInteropPointerTag}};
    for (const auto& [entries, tag] : pointers) {
        const DirectoryEntry* pointer = Find(*entries, tag);
        if (pointer == nullptr || pointer->count != 1)
            continue;
        const std::optional<uint64_t> sub_end =
            EndOf(pointer->value, ReadDirectory(tiff, big, pointer->value));
        if (!sub_end)
            return std::nullopt;
        end = std::max(*end, *sub_end);
    }
    return end;
}

// Cuts off the thumbnail's picture (IFD1's JPEG or single strip) when it lies after all that the
// block keeps and nothing but padding follows it (cameras that reserve a segment of a fixed size
// fill it with 0x00 or 0xFF), which is where cameras put it. IFD1's own directory, a few dozen
// bytes, stays unlinked wherever it is: other data often lies between it and the picture.
void CutOffThumbnail(std::span<const uint8_t> tiff, bool big, size_t ifd0_next_at,
                     uint64_t kept_end, std::vector<uint8_t>& block) {
    read::ByteReader in(tiff, big);
    in.Seek(ifd0_next_at);
    const uint32_t ifd1_at = in.U32();
    if (!in.ok())
        return;
    const std::vector<DirectoryEntry> ifd1 = ReadDirectory(tiff, big, ifd1_at);
    const DirectoryEntry* offset = Find(ifd1, kThumbnailOffsetTag);
    const DirectoryEntry* length = Find(ifd1, kThumbnailLengthTag);
    if (offset == nullptr || length == nullptr) { // a thumbnail of uncompressed pixels, one strip
        offset = Find(ifd1, kStripOffsetsTag);
        length = Find(ifd1, kStripByteCountsTag);
    }
    if (offset == nullptr || length == nullptr || offset->count != 1 || length->count != 1)
        return;
    const uint64_t start = offset->value, end = start + length->value;
    if (start < kept_end || start >= block.size() || end > block.size())
        return;
    const auto tail = std::span<const uint8_t>(block).subspan(static_cast<size_t>(end));
    const auto padding = [&](uint8_t fill) {
        return std::all_of(tail.begin(), tail.end(), [fill](uint8_t b) { return b == fill; });
    };
    if (padding(0x00) || padding(0xFF))
        block.resize(static_cast<size_t>(start));
}

// Writes a directory of `fields` over the old one of `old_count` entries at `old_at` when it
// fits there, else at the block's end (on a word boundary); returns where it went. In place, only
// the old entries are overwritten, and the link to a next directory only when `unlink` asks it
// to end the chain: some cameras put a value where a sub-directory's link would be.
uint32_t PutDirectory(std::vector<uint8_t>& block, bool big, uint32_t old_at, size_t old_count,
                      const std::vector<Field>& fields, bool unlink) {
    size_t at = old_at;
    if (fields.size() > old_count) {
        block.resize(block.size() + block.size() % 2);
        at = block.size();
        block.resize(at + DirectorySize(fields.size())); // its link reads 0
    }
    Put16(block, at, static_cast<uint16_t>(fields.size()), big);
    size_t end = at + 2;
    for (const Field& f : fields) {
        std::copy(f.bytes.begin(), f.bytes.end(), block.begin() + static_cast<ptrdiff_t>(end));
        end += kTiffEntrySize;
    }
    if (unlink && at == old_at) {
        Put32(block, end, 0, big);
        end += 4;
    }
    // The entries left over from a longer directory.
    const size_t old_end = old_at + 2 + kTiffEntrySize * old_count;
    if (at == old_at && end < old_end)
        std::fill(block.begin() + static_cast<ptrdiff_t>(end),
                  block.begin() + static_cast<ptrdiff_t>(old_end), 0);
    return static_cast<uint32_t>(at);
}

// The carried block, with the pixel dimensions added when the EXIF sub-directory lacks them only
// when `add_sizes` says so.
std::optional<std::vector<uint8_t>> Carry(std::span<const uint8_t> tiff, uint32_t width,
                                          uint32_t height, uint32_t orientation, bool add_sizes) {
    const auto header = lossless::ReadTiffHeader(tiff);
    if (!header || tiff.size() > kMaxBlock)
        return std::nullopt;
    const bool big = header->big_endian;
    const uint32_t ifd0_at = header->first_directory;
    size_t ifd0_next_at = 0;
    const std::vector<DirectoryEntry> ifd0 = ReadDirectory(tiff, big, ifd0_at, &ifd0_next_at);
    const DirectoryEntry* pointer = Find(ifd0, kExifPointerTag);
    if (pointer == nullptr || pointer->count != 1 ||
        (pointer->type != kTiffLong && pointer->type != kTiffIfd))
        return std::nullopt;
    const uint32_t exif_at = pointer->value;
    const std::vector<DirectoryEntry> exif = ReadDirectory(tiff, big, exif_at);
    if (exif.empty() || (exif_at < ifd0_at + DirectorySize(ifd0.size()) &&
                         ifd0_at < exif_at + DirectorySize(exif.size())))
        return std::nullopt;

    std::vector<uint8_t> block(tiff.begin(), tiff.end());
    if (const auto kept_end = KeptEnd(tiff, big, ifd0_at, ifd0, exif_at, exif))
        CutOffThumbnail(tiff, big, ifd0_next_at, *kept_end, block);

    std::vector<Field> exif_fields;
    for (const DirectoryEntry& e : exif)
        exif_fields.push_back(FieldOf(tiff, e));
    for (const auto& [tag, value] :
         {std::pair{kPixelXDimensionTag, width}, {kPixelYDimensionTag, height}})
        if (add_sizes || Find(exif, tag) != nullptr)
            Set(exif_fields, NumberField(tag, kTiffLong, value, big));
    const uint32_t new_exif_at = PutDirectory(block, big, exif_at, exif.size(), exif_fields, false);

    std::vector<Field> fields;
    for (const DirectoryEntry& e : ifd0)
        if (IsCarriedFirstDirectoryTag(e.tag))
            fields.push_back(FieldOf(tiff, e));
    Set(fields, NumberField(kExifPointerTag, kTiffLong, new_exif_at, big));
    if (orientation != 1 || Find(ifd0, kOrientationTag) != nullptr)
        Set(fields, NumberField(kOrientationTag, kTiffShort, orientation, big));
    // Apart from the Put32: a directory that grows moves the block's bytes.
    const uint32_t new_ifd0_at = PutDirectory(block, big, ifd0_at, ifd0.size(), fields, true);
    Put32(block, 4, new_ifd0_at, big);
    if (block.size() > kMaxBlock)
        return std::nullopt;
    return block;
}

} // namespace

std::optional<CarriedExif> CarriedExifBlock(std::span<const uint8_t> tiff, uint32_t width,
                                            uint32_t height, uint32_t orientation) {
    if (auto block = Carry(tiff, width, height, orientation, true))
        return CarriedExif{std::move(*block), false};
    if (auto block = Carry(tiff, width, height, orientation, false))
        return CarriedExif{std::move(*block), true};
    return std::nullopt;
}

} // namespace kit::metadata
