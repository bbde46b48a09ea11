// A reader of the ISO base media file format's boxes (ISO/IEC 14496-12) and of the item
// structure that HEIF (ISO/IEC 23008-12) keeps in the file's 'meta' box: the primary item, the
// items with their types, data extents, properties and references. Every read is checked
// against the bytes in memory; nothing is allocated from a declared count, only from boxes and
// entries that are present.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kit::heif {

constexpr uint32_t FourCC(const char (&s)[5]) {
    return uint32_t{uint8_t(s[0])} << 24 | uint32_t{uint8_t(s[1])} << 16 |
           uint32_t{uint8_t(s[2])} << 8 | uint8_t(s[3]);
}

struct Box {
    uint32_t type = 0;
    std::span<const uint8_t> body; // after the size, type (and extended type) fields
};

// The boxes one after another in `bytes`. A size of 0 runs to the end, 1 gives a 64-bit size;
// a box that does not fit stops the walk and sets failed().
class BoxWalker {
public:
    explicit BoxWalker(std::span<const uint8_t> bytes) : rest_(bytes) {}
    bool Next(Box& box);
    bool failed() const { return failed_; }

private:
    std::span<const uint8_t> rest_;
    bool failed_ = false;
};

struct ItemExtent {
    uint64_t offset = 0;
    uint64_t length = 0; // 0: to the end of the data
};

struct HeifItem {
    uint32_t id = 0;
    uint32_t type = 0;               // 0 for an entry of version 0 or 1, which names no type
    uint8_t construction_method = 0; // 0 file offsets, 1 offsets in 'idat', 2 other items
    uint16_t data_reference = 0;     // 0: this file
    uint64_t base_offset = 0;
    bool located = false; // listed in 'iloc'
    std::vector<ItemExtent> extents;
    std::vector<uint16_t> properties; // 1-based indices into HeifMeta::properties
};

struct ItemReference {
    uint32_t type = 0;
    uint32_t from = 0;
    std::vector<uint32_t> to;
};

struct HeifMeta {
    uint32_t primary = 0;
    std::vector<HeifItem> items; // sorted by id, ids unique
    std::vector<Box> properties; // the 'ipco' boxes in order
    std::vector<ItemReference> references;
    std::span<const uint8_t> idat;

    const HeifItem* Find(uint32_t id) const;
    // The item's property of `type`, or null.
    const Box* Property(const HeifItem& item, uint32_t type) const;
};

// Reads the top-level 'meta' box of a HEIF file. False when the file has none or its boxes are
// damaged.
bool ReadHeifMeta(std::span<const uint8_t> file, HeifMeta& meta);

// The item's bytes, its extents joined in order (in `storage` when there are several). False
// when they lie outside the file or 'idat', or come from somewhere this reader does not follow
// (another file, other items).
bool ItemData(std::span<const uint8_t> file, const HeifMeta& meta, const HeifItem& item,
              std::vector<uint8_t>& storage, std::span<const uint8_t>& data);

} // namespace kit::heif
