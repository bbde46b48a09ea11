/*
 * Turns an EXIF block into exiv2's data by one of two routes. A first walk over the directories
 * only measures them; when none is too long, exiv2's own parser takes the whole block. Otherwise a
 * second walk, with a fresh set of seen offsets, adds the entries one by one. Malformed data gives
 * a partial or empty result, while running out of memory reaches the caller.
 */
#include "platform/imaging_kit/metadata/exif_decode.h"

#include "platform/imaging_kit/lossless/tiff_block.h"

#include <new>
#include <set>

namespace kit::metadata {

namespace {

using namespace lossless;

// The most entries exiv2 0.27 reads in one directory (its TiffReader::visitDirectory).
constexpr size_t kExiv2MaxEntries = 256;

struct SubDirectory {
    uint16_t pointer;
    const char* group;
};

constexpr SubDirectory kSubDirectories[] = {
    {kExifPointerTag, "Photo"}, {kGpsPointerTag, "GPSInfo"}, {kInteropPointerTag, "Iop"}};

const SubDirectory* SubDirectoryOf(uint16_t tag) {
    for (const SubDirectory& s : kSubDirectories)
        if (s.pointer == tag)
            return &s;
    return nullptr;
}

// The directories at `offset` and below, with a memory of those seen.
template <class Visit>
void Walk(std::span<const uint8_t> tiff, bool big, uint32_t offset, const char* group,
          std::set<uint32_t>& seen, Visit visit) {
    // Pointers in a damaged block can form a loop, which would recurse without end; a directory
    // reached twice keeps the group of its first visit.
    if (!seen.insert(offset).second)
        return;
    const std::vector<DirectoryEntry> entries = ReadDirectory(tiff, big, offset);
    visit(group, entries);
    for (const DirectoryEntry& e : entries)
        if (const SubDirectory* sub = SubDirectoryOf(e.tag); sub != nullptr && e.count == 1)
            Walk(tiff, big, e.value, sub->group, seen, visit);
}

} // namespace

Exiv2::ExifData ExifDataOfBlock(std::span<const uint8_t> tiff) {
    Exiv2::ExifData exif;
    const auto header = ReadTiffHeader(tiff);
    if (!header)
        return exif;
    const bool big = header->big_endian;
    bool too_many = false;
    {
        std::set<uint32_t> seen;
        Walk(tiff, big, header->first_directory, "Image", seen,
             [&](const char*, const std::vector<DirectoryEntry>& entries) {
                 // One long directory decides for the whole block: 256 entries still go to exiv2,
                 // 257 do not.
                 too_many = too_many || entries.size() > kExiv2MaxEntries;
             });
    }
    if (!too_many) {
        try {
            Exiv2::ExifParser::decode(exif, tiff.data(), static_cast<uint32_t>(tiff.size()));
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
        }
        return exif;
    }
    const Exiv2::ByteOrder order = big ? Exiv2::bigEndian : Exiv2::littleEndian;
    std::set<uint32_t> seen;
    Walk(tiff, big, header->first_directory, "Image", seen,
         [&](const char* group, const std::vector<DirectoryEntry>& entries) {
             for (const DirectoryEntry& e : entries) {
                 // Computed in 64 bits, since a large count times the type's size can exceed 32;
                 // zero means an unknown type or no values.
                 const uint64_t size = TiffTypeSize(e.type) * uint64_t{e.count};
                 if (size == 0 || SubDirectoryOf(e.tag) != nullptr)
                     continue;
                 // Three SHORTs take 6 bytes and lie at the offset, two take 4 and sit in the
                 // entry itself.
                 const uint64_t at = size <= 4 ? e.value_at : e.offset;
                 // Testing `at` first keeps the subtraction from wrapping below zero.
                 if (at > tiff.size() || size > tiff.size() - at)
                     continue;
                 // A value that exiv2 rejects costs only its own entry.
                 try {
                     auto value = Exiv2::Value::create(static_cast<Exiv2::TypeId>(e.type));
                     value->read(tiff.data() + at, static_cast<long>(size), order);
                     exif.add(Exiv2::ExifKey(e.tag, group), value.get());
                 } catch (const std::bad_alloc&) {
                     throw;
                 } catch (...) {
                 }
             }
         });
    return exif;
}

} // namespace kit::metadata
