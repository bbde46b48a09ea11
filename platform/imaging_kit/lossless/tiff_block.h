// TIFF-structured blocks of JPEG files: their header and directories, and the few places that a
// lossless turn rewrites in place: in an EXIF block (APP1) the orientation, the thumbnail and the
// pixel dimensions; in an MP index (APP2, the multi-picture format) the size and offset of each
// picture. Offsets are within the block, from its byte-order mark (TIFF 6.0 section 2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kit::lossless {

// Field types (TIFF 6.0 section 2; IFD, 13, from TIFF's technical notes).
constexpr uint16_t kTiffShort = 3, kTiffLong = 4, kTiffUndefined = 7, kTiffIfd = 13;

// The size of one component of a field type; 0 for a type of unknown size.
uint64_t TiffTypeSize(uint16_t type);

// A directory entry: tag, type, count and the 4-byte value field (TIFF 6.0 section 2).
constexpr size_t kTiffEntrySize = 12;

// The tags of an EXIF block that the kit reads or makes true (TIFF 6.0, EXIF 2.3 4.6).
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kStripOffsetsTag = 0x0111, kStripByteCountsTag = 0x0117;
constexpr uint16_t kThumbnailOffsetTag = 0x0201, kThumbnailLengthTag = 0x0202; // IFD1's JPEG
constexpr uint16_t kExifPointerTag = 0x8769; // the EXIF sub-directory
constexpr uint16_t kGpsPointerTag = 0x8825;
constexpr uint16_t kInteropPointerTag = 0xA005; // in the EXIF sub-directory
constexpr uint16_t kPixelXDimensionTag = 0xA002, kPixelYDimensionTag = 0xA003;

struct TiffHeader {
    bool big_endian = false;
    uint32_t first_directory = 0; // within the block
};

// Nothing unless the block starts with a byte-order mark, 42 and a first directory within it.
std::optional<TiffHeader> ReadTiffHeader(std::span<const uint8_t> tiff);

struct DirectoryEntry {
    uint16_t tag = 0, type = 0;
    uint32_t count = 0;
    uint32_t value = 0;  // the first SHORT of the value field for a SHORT, else its LONG
    uint32_t offset = 0; // the value field as a LONG: where a value of more than 4 bytes lies
    size_t value_at = 0; // of the value field; the entry's 12 bytes start 8 before it
};

// A directory's entries, or none when its count runs past the block. `next_at` receives where
// its link to the next directory sits.
std::vector<DirectoryEntry> ReadDirectory(std::span<const uint8_t> tiff, bool big_endian,
                                          uint32_t offset, size_t* next_at = nullptr);

struct ExifFacts {
    bool big_endian = false;
    // IFD0's Orientation, a SHORT or a LONG; its first value when it has more (0 when absent).
    uint16_t orientation = 0;
    std::optional<size_t> orientation_at; // of that value
    uint16_t orientation_type = 0;
    std::optional<size_t> next_directory_at; // IFD0's link to IFD1, when it links on
    // The JPEG thumbnail of IFD1 (JPEGInterchangeFormat and its length), when there is one
    // within the block.
    size_t thumbnail_offset = 0, thumbnail_length = 0;
    std::optional<size_t> thumbnail_offset_at, thumbnail_length_at;
    // PixelXDimension and PixelYDimension of the EXIF sub-directory: value places and types.
    struct Dimension {
        size_t at = 0;
        uint16_t type = 0; // 3 SHORT, 4 LONG
    };
    std::optional<Dimension> pixel_x, pixel_y;
};

// Nothing when the block has no valid TIFF header or its first directory is out of bounds;
// directories and values that are out of bounds are left out.
std::optional<ExifFacts> ReadExifFacts(std::span<const uint8_t> tiff);

struct MpEntry {
    size_t at = 0; // of the entry's 16 bytes: attributes, size, offset, two dependents
    uint32_t size = 0, offset = 0;
};

struct MpIndex {
    bool big_endian = false;
    std::vector<MpEntry> entries; // the first is the picture that holds the index
};

// The MP entries of an MP index block (CIPA DC-007 5.2.3), or nothing.
std::optional<MpIndex> ReadMpIndex(std::span<const uint8_t> tiff);

// Writes `value` into a SHORT or LONG field's value at `at`.
void PutNumber(std::span<uint8_t> bytes, size_t at, uint16_t type, uint32_t value, bool big_endian);

void Put16(std::span<uint8_t> bytes, size_t at, uint16_t value, bool big_endian);
void Put32(std::span<uint8_t> bytes, size_t at, uint32_t value, bool big_endian);

} // namespace kit::lossless
