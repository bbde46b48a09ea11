/*
 * Reads the TIFF structure inside EXIF and multi-picture segments and writes numbers back into it.
 * ReadTiffHeader settles the byte order and the first directory, ReadDirectory turns a directory
 * into entries, and ReadExifFacts and ReadMpIndex pick out what they need. Positions are kept
 * beside values, counted from the start of the block, so that a caller can patch a field in place
 * with PutNumber, Put16 or Put32 without moving anything.
 */
#include "platform/imaging_kit/lossless/tiff_block.h"

#include "platform/imaging_kit/read/byte_reader.h"

#include <algorithm>
#include <iterator>

namespace kit::lossless {

namespace {

uint32_t Read32(std::span<const uint8_t> tiff, size_t at, bool big) {
    read::ByteReader in(tiff, big);
    in.Seek(at);
    return in.U32();
}

// Where the first value of a SHORT or LONG entry lies: in the entry when all its values fit
// there, else at its offset; nothing when that is outside the block.
std::optional<size_t> FirstValueAt(std::span<const uint8_t> tiff, const DirectoryEntry& e) {
    if ((e.type != kTiffShort && e.type != kTiffLong) || e.count == 0)
        return std::nullopt;
    // The product is 64-bit, so a huge count cannot wrap to a small size. Two SHORTs take 4 bytes
    // and sit in the entry; three take 6 and lie at the offset.
    if (TiffTypeSize(e.type) * e.count <= 4)
        return e.value_at;
    // Only the first value has to fit in the block. Subtracting after the first test keeps a large
    // offset from overflowing a sum.
    if (e.offset > tiff.size() || tiff.size() - e.offset < TiffTypeSize(e.type))
        return std::nullopt;
    return e.offset;
}

} // namespace

// The table is indexed by the type's number; a type beyond its end has size 0.
uint64_t TiffTypeSize(uint16_t type) {
    static constexpr uint8_t kSizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < std::size(kSizes) ? kSizes[type] : 0;
}

std::optional<TiffHeader> ReadTiffHeader(std::span<const uint8_t> tiff) {
    if (tiff.size() < 8)
        return std::nullopt;
    TiffHeader header;
    if (tiff[0] == 'M' && tiff[1] == 'M')
        header.big_endian = true;
    else if (tiff[0] != 'I' || tiff[1] != 'I')
        return std::nullopt;
    // The byte order must be known before this point, as the 42 and the offset are both stored in
    // it.
    read::ByteReader in(tiff, header.big_endian);
    in.Seek(2);
    if (in.U16() != 42)
        return std::nullopt;
    header.first_directory = in.U32();
    // An offset below 8 would place the directory inside the header itself.
    if (header.first_directory < 8 || header.first_directory >= tiff.size())
        return std::nullopt;
    return header;
}

std::vector<DirectoryEntry> ReadDirectory(std::span<const uint8_t> tiff, bool big_endian,
                                          uint32_t offset, size_t* next_at) {
    read::ByteReader in(tiff, big_endian);
    in.Seek(offset);
    const uint16_t count = in.U16();
    // The whole directory is checked at once, including the 4-byte link to the next one. On
    // failure next_at is left untouched, which ReadExifFacts relies on.
    if (!in.ok() || in.remaining() < size_t{count} * kTiffEntrySize + 4)
        return {};
    std::vector<DirectoryEntry> entries;
    entries.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        DirectoryEntry e;
        e.tag = in.U16();
        e.type = in.U16();
        e.count = in.U32();
        e.value_at = in.position();
        e.offset = in.U32();
        in.Seek(e.value_at);
        // A SHORT fills only the first two bytes of the field. A big-endian 6 is stored as 00 06
        // 00 00, which reads as 393216 in 32 bits, so it is read again as 16.
        e.value = e.type == kTiffShort ? in.U16() : e.offset;
        // Two or four bytes may have been read, so the position is set outright to the start of
        // the next entry.
        in.Seek(e.value_at + 4);
        entries.push_back(e);
    }
    if (next_at != nullptr)
        *next_at = in.position();
    return entries;
}

std::optional<ExifFacts> ReadExifFacts(std::span<const uint8_t> tiff) {
    const auto header = ReadTiffHeader(tiff);
    if (!header)
        return std::nullopt;
    ExifFacts facts;
    facts.big_endian = header->big_endian;
    const bool big = facts.big_endian;
    size_t next_at = 0;
    uint32_t exif_ifd = 0;
    for (const DirectoryEntry& e : ReadDirectory(tiff, big, header->first_directory, &next_at)) {
        // The first Orientation with a readable place wins; one whose value lies outside the block
        // leaves the way open for a later one.
        if (e.tag == kOrientationTag && !facts.orientation_at) {
            facts.orientation_at = FirstValueAt(tiff, e);
            if (!facts.orientation_at)
                continue;
            read::ByteReader in(tiff, big);
            in.Seek(*facts.orientation_at);
            const uint32_t value = e.type == kTiffShort ? in.U16() : in.U32();
            // Capped rather than truncated: a LONG of 65542 would otherwise shrink to 6 and pass
            // for a valid code.
            facts.orientation = static_cast<uint16_t>(std::min<uint32_t>(value, 0xFFFF));
            facts.orientation_type = e.type;
        } else if (e.tag == kExifPointerTag && e.count == 1) {
            exif_ifd = e.value;
        }
    }
    // Still 0 when the first directory could not be read, so there is no link to follow.
    if (next_at == 0)
        return facts;
    // The second directory describes the thumbnail. ReadDirectory has already made sure that the
    // four link bytes read here exist.
    if (const uint32_t ifd1 = Read32(tiff, next_at, big); ifd1 >= 8 && ifd1 < tiff.size()) {
        facts.next_directory_at = next_at;
        uint32_t offset = 0;
        for (const DirectoryEntry& e : ReadDirectory(tiff, big, ifd1)) {
            if (e.tag == kThumbnailOffsetTag && e.count == 1) {
                offset = e.value;
                facts.thumbnail_offset_at = e.value_at;
            } else if (e.tag == kThumbnailLengthTag && e.type == kTiffLong && e.count == 1) {
                facts.thumbnail_length = e.value;
                facts.thumbnail_length_at = e.value_at;
            }
        }
        // Offset and length count only as a pair inside the block. In 7000 bytes, offset 5000 with
        // length 3000 fails, as just 2000 remain, and both positions are dropped.
        if (offset == 0 || facts.thumbnail_length == 0 || offset > tiff.size() ||
            facts.thumbnail_length > tiff.size() - offset) {
            facts.thumbnail_length_at.reset();
            facts.thumbnail_offset_at.reset();
        } else
            facts.thumbnail_offset = offset;
    }
    // Without a pointer entry exif_ifd is 0 and this is skipped. Only the place and type of each
    // dimension are kept, not its value.
    if (exif_ifd >= 8 && exif_ifd < tiff.size()) {
        for (const DirectoryEntry& e : ReadDirectory(tiff, big, exif_ifd)) {
            if ((e.tag == kPixelXDimensionTag || e.tag == kPixelYDimensionTag) && e.count == 1 &&
                (e.type == kTiffShort || e.type == kTiffLong))
                (e.tag == kPixelXDimensionTag ? facts.pixel_x : facts.pixel_y) =
                    ExifFacts::Dimension{e.value_at, e.type};
        }
    }
    return facts;
}

std::optional<MpIndex> ReadMpIndex(std::span<const uint8_t> tiff) {
    const auto header = ReadTiffHeader(tiff);
    if (!header)
        return std::nullopt;
    MpIndex index;
    index.big_endian = header->big_endian;
    for (const DirectoryEntry& e : ReadDirectory(tiff, index.big_endian, header->first_directory)) {
        // The data is a run of 16-byte records. At least one is required, so the value cannot fit
        // in the entry and e.value is an offset; a count of 32 gives two records.
        if (e.tag != 0xB002 || e.type != kTiffUndefined || e.count % 16 != 0 || e.count < 16 ||
            e.value > tiff.size() || e.count > tiff.size() - e.value)
            continue;
        read::ByteReader in(tiff, index.big_endian);
        for (uint32_t at = e.value; at < e.value + e.count; at += 16) {
            // Size and offset are the second and third 32-bit fields of a record, at bytes 4 and
            // 8.
            in.Seek(at + 4);
            MpEntry entry;
            entry.at = at;
            entry.size = in.U32();
            entry.offset = in.U32();
            index.entries.push_back(entry);
        }
        return index;
    }
    return std::nullopt;
}

// Writes in the field's own type so that its width stays the same; 70000 into a SHORT becomes
// 65535.
void PutNumber(std::span<uint8_t> bytes, size_t at, uint16_t type, uint32_t value,
               bool big_endian) {
    if (type == kTiffShort)
        Put16(bytes, at, static_cast<uint16_t>(std::min<uint32_t>(value, 0xFFFF)), big_endian);
    else
        Put32(bytes, at, value, big_endian);
}

void Put16(std::span<uint8_t> bytes, size_t at, uint16_t value, bool big_endian) {
    // A number that does not fit is dropped without notice, leaving the bytes as they were.
    if (at + 2 > bytes.size())
        return;
    bytes[at + (big_endian ? 0 : 1)] = static_cast<uint8_t>(value >> 8);
    bytes[at + (big_endian ? 1 : 0)] = static_cast<uint8_t>(value);
}

void Put32(std::span<uint8_t> bytes, size_t at, uint32_t value, bool big_endian) {
    if (at + 4 > bytes.size())
        return;
    // Goes from the lowest byte up. For 0x01020304 the first step writes 04, at the last position
    // when big-endian and at the first otherwise.
    for (size_t i = 0; i < 4; ++i)
        bytes[at + (big_endian ? 3 - i : i)] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace kit::lossless
