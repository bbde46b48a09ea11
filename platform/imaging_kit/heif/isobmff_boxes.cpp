/*
 * Turns the bytes of a HEIF file into a HeifMeta and, on request, into the bytes of one item.
 * ReadHeifMeta walks the top-level boxes to 'meta', reads the item list at once, sets the
 * location, property and reference boxes aside, and applies them after sorting the items by id,
 * because lookups are binary searches. ItemData then uses the extents stored on an item to cut its
 * bytes from the file or from 'idat'. Boxes, and item data that needs no joining, are views into
 * the caller's buffer, which must outlive them.
 */
#include "platform/imaging_kit/heif/isobmff_boxes.h"

#include "platform/imaging_kit/read/byte_reader.h"

#include <algorithm>

namespace kit::heif {

namespace {

// Entries of a box are read while bytes remain; these caps only bound the work on a damaged
// file whose counts run far past anything real.
constexpr size_t kMaxItems = 1u << 16;
constexpr size_t kMaxExtents = 1u << 12;

struct FullBox {
    uint8_t version = 0;
    uint32_t flags = 0;
};

// The flags fill 24 bits, read as one byte and then two: the bytes 01 00 00 02 give version 1 and
// flags 2.
FullBox ReadFullBoxHeader(read::ByteReader& r) {
    FullBox h;
    h.version = r.U8();
    h.flags = uint32_t{r.U8()} << 16;
    h.flags |= r.U16();
    return h;
}

// A width of 0 means the field is absent: nothing is consumed and the value is 0. For an extent's
// length, that 0 later makes ItemData take the rest of the source.
uint64_t ReadSized(read::ByteReader& r, unsigned bytes) {
    switch (bytes) {
    case 0:
        return 0;
    case 4:
        return r.U32();
    case 8:
        return r.U64();
    default:
        r.Skip(UINT64_MAX); // a field size iloc does not define
        return 0;
    }
}

uint32_t ReadId(read::ByteReader& r, bool wide) {
    return wide ? r.U32() : r.U16();
}

bool ReadPitm(std::span<const uint8_t> body, HeifMeta& meta) {
    read::ByteReader r(body, true);
    const FullBox h = ReadFullBoxHeader(r);
    meta.primary = ReadId(r, h.version != 0);
    return r.ok();
}

// 8.11.6: each 'infe' of version 2 or 3 gives an item's id and type.
bool ReadIinf(std::span<const uint8_t> body, std::vector<HeifItem>& items) {
    read::ByteReader r(body, true);
    const FullBox h = ReadFullBoxHeader(r);
    // Read only to move past the field, whose width depends on the version; the walk below starts
    // right after it.
    ReadId(r, h.version != 0); // the entry count: the boxes that follow are what counts
    if (!r.ok())
        return false;
    BoxWalker walker(body.subspan(r.position()));
    for (Box box; walker.Next(box);) {
        if (box.type != FourCC("infe"))
            continue;
        read::ByteReader e(box.body, true);
        const FullBox eh = ReadFullBoxHeader(e);
        HeifItem item;
        if (eh.version >= 2) {
            item.id = ReadId(e, eh.version == 3);
            e.U16(); // protection index
            item.type = e.U32();
        } else {
            item.id = e.U16();
        }
        if (!e.ok() || items.size() >= kMaxItems)
            return false;
        items.push_back(std::move(item));
    }
    return !walker.failed();
}

// The item of `id` in items sorted by id, or null: const or not as `items` is.
template <typename Items>
auto FindById(Items& items, uint32_t id) -> decltype(&items.front()) {
    // Needs the items in ascending id order. The search stops at the first id that is not smaller,
    // which may be a larger one: with ids 1, 4 and 9, looking for 3 lands on 4, so the id is
    // compared again.
    auto it = std::lower_bound(items.begin(), items.end(), id,
                               [](const HeifItem& item, uint32_t v) { return item.id < v; });
    return it != items.end() && it->id == id ? &*it : nullptr;
}

// 8.11.3: versions 0 to 2; field sizes of 0, 4 or 8 bytes.
bool ReadIloc(std::span<const uint8_t> body, std::vector<HeifItem>& items) {
    read::ByteReader r(body, true);
    const FullBox h = ReadFullBoxHeader(r);
    if (h.version > 2)
        return false;
    // Each byte packs two widths: 0x44 means 4-byte offsets and 4-byte lengths, and 0x80 means
    // 8-byte base offsets and no index.
    const uint8_t sizes1 = r.U8(), sizes2 = r.U8();
    const unsigned offset_size = sizes1 >> 4, length_size = sizes1 & 15;
    const unsigned base_offset_size = sizes2 >> 4;
    const unsigned index_size = h.version >= 1 ? sizes2 & 15 : 0;
    const uint32_t count = h.version < 2 ? r.U16() : r.U32();
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
        const uint32_t id = ReadId(r, h.version == 2);
        const uint8_t method = h.version >= 1 ? r.U16() & 15 : 0;
        const uint16_t data_reference = r.U16();
        const uint64_t base_offset = ReadSized(r, base_offset_size);
        const uint16_t extent_count = r.U16();
        if (extent_count > kMaxExtents)
            return false;
        // An id missing from 'iinf' is not an error. Its extents are still read, since the next
        // entry starts only after them, and are then dropped.
        HeifItem* item = FindById(items, id);
        if (item != nullptr && item->located)
            return false; // an item located twice
        std::vector<ItemExtent> extents;
        for (uint16_t e = 0; e < extent_count && r.ok(); ++e) {
            ReadSized(r, index_size);
            ItemExtent extent;
            extent.offset = ReadSized(r, offset_size);
            extent.length = ReadSized(r, length_size);
            extents.push_back(extent);
        }
        // Filled in only once the whole entry has been read, so a cut-off entry does not mark the
        // item as located.
        if (item != nullptr && r.ok()) {
            item->located = true;
            item->construction_method = method;
            item->data_reference = data_reference;
            item->base_offset = base_offset;
            item->extents = std::move(extents);
        }
    }
    return r.ok();
}

// 8.11.12: version 0 has 16-bit item ids, 1 has 32-bit ones.
bool ReadIref(std::span<const uint8_t> body, std::vector<ItemReference>& references) {
    read::ByteReader r(body, true);
    const FullBox h = ReadFullBoxHeader(r);
    if (!r.ok() || h.version > 1)
        return false;
    BoxWalker walker(body.subspan(r.position()));
    for (Box box; walker.Next(box);) {
        // Each child box is one list of references: its box type is the reference type, and its
        // ids have the width set by the version of the enclosing 'iref'.
        read::ByteReader e(box.body, true);
        ItemReference ref;
        ref.type = box.type;
        ref.from = ReadId(e, h.version == 1);
        const uint16_t count = e.U16();
        for (uint16_t i = 0; i < count && e.ok(); ++i)
            ref.to.push_back(ReadId(e, h.version == 1));
        if (!e.ok() || references.size() >= kMaxItems)
            return false;
        references.push_back(std::move(ref));
    }
    return !walker.failed();
}

// ISO/IEC 23008-12 9.3: flag 1 makes the property indices 15 bits wide instead of 7.
bool ReadIpma(std::span<const uint8_t> body, std::vector<HeifItem>& items) {
    read::ByteReader r(body, true);
    const FullBox h = ReadFullBoxHeader(r);
    const uint32_t count = r.U32();
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
        const uint32_t id = ReadId(r, h.version >= 1);
        const uint8_t associations = r.U8();
        HeifItem* item = FindById(items, id);
        for (uint8_t a = 0; a < associations && r.ok(); ++a) {
            // The top bit is masked off to leave a 1-based index: 0x8003 in the wide form and 0x83
            // in the narrow one both give 3. An index of 0 names no property and is left out,
            // which lets Property subtract 1 without wrapping.
            const uint16_t index = (h.flags & 1) ? r.U16() & 0x7FFF : r.U8() & 0x7F;
            if (item != nullptr && index != 0)
                item->properties.push_back(index);
        }
    }
    return r.ok();
}

// 'ipma' may come before 'ipco', because ReadIpma stores indices without looking them up and
// Property resolves them later. Only the first 'ipco' is read, as the order of its boxes defines
// the numbering.
bool ReadIprp(std::span<const uint8_t> body, HeifMeta& meta) {
    BoxWalker walker(body);
    bool has_ipco = false;
    for (Box box; walker.Next(box);) {
        if (box.type == FourCC("ipco") && !has_ipco) {
            has_ipco = true;
            BoxWalker properties(box.body);
            for (Box property; properties.Next(property);) {
                if (meta.properties.size() >= 0x7FFF)
                    return false;
                meta.properties.push_back(property);
            }
            if (properties.failed())
                return false;
        } else if (box.type == FourCC("ipma") && !ReadIpma(box.body, meta.items)) {
            return false;
        }
    }
    return !walker.failed();
}

} // namespace

// The declared size counts the header too: 8 bytes, 8 more with a 64-bit size and 16 more for
// 'uuid'. A size of 24 with a plain header thus leaves a body of 16. A false return leaves `box`
// as it was.
bool BoxWalker::Next(Box& box) {
    if (rest_.empty() || failed_)
        return false;
    read::ByteReader r(rest_, true);
    uint64_t size = r.U32();
    const uint32_t type = r.U32();
    if (size == 1)
        size = r.U64();
    else if (size == 0)
        size = rest_.size();
    if (type == FourCC("uuid"))
        r.Skip(16);
    // A size smaller than the header would make the body length below wrap around. Requiring at
    // least the header also moves each step forward, so the walk must end.
    if (!r.ok() || size < r.position() || size > rest_.size()) {
        failed_ = true;
        return false;
    }
    box.type = type;
    box.body = rest_.subspan(r.position(), static_cast<size_t>(size) - r.position());
    rest_ = rest_.subspan(static_cast<size_t>(size));
    return true;
}

const HeifItem* HeifMeta::Find(uint32_t id) const {
    return FindById(items, id);
}

const Box* HeifMeta::Property(const HeifItem& item, uint32_t type) const {
    // The first match in association order wins; an index beyond the 'ipco' list is passed over,
    // not treated as damage.
    for (const uint16_t index : item.properties)
        if (index <= properties.size() && properties[index - 1].type == type)
            return &properties[index - 1];
    return nullptr;
}

// The vectors in `meta` are appended to, so it should come in empty; after a false return it may
// be partly filled.
bool ReadHeifMeta(std::span<const uint8_t> file, HeifMeta& meta) {
    BoxWalker top(file);
    Box box;
    while (top.Next(box) && box.type != FourCC("meta")) {
    }
    // When the walk ends without a match, `box` still holds the last box read, or type 0 if there
    // was none, so the type is tested again.
    if (box.type != FourCC("meta") || box.body.size() < 4)
        return false;
    // The meta box is a full box; its children follow the version and flags.
    std::span<const uint8_t> iprp, iloc, iref;
    bool has_pitm = false, has_iinf = false;
    BoxWalker walker(box.body.subspan(4));
    // The children may come in any order. A repeated 'iloc', 'iprp', 'iref' or 'idat' replaces the
    // one before it, while a second 'iinf' fails.
    for (Box child; walker.Next(child);) {
        switch (child.type) {
        case FourCC("pitm"):
            if (!ReadPitm(child.body, meta))
                return false;
            has_pitm = true;
            break;
        case FourCC("iinf"):
            if (has_iinf || !ReadIinf(child.body, meta.items))
                return false;
            has_iinf = true;
            break;
        case FourCC("iloc"):
            iloc = child.body;
            break;
        case FourCC("iprp"):
            iprp = child.body;
            break;
        case FourCC("iref"):
            iref = child.body;
            break;
        case FourCC("idat"):
            meta.idat = child.body;
            break;
        default:
            break;
        }
    }
    if (walker.failed() || !has_pitm || !has_iinf)
        return false;
    std::sort(meta.items.begin(), meta.items.end(),
              [](const HeifItem& a, const HeifItem& b) { return a.id < b.id; });
    if (std::adjacent_find(meta.items.begin(), meta.items.end(), [](const auto& a, const auto& b) {
            return a.id == b.id;
        }) != meta.items.end())
        return false;
    // Must follow the sort, because ReadIloc and ReadIprp look items up by id. Only 'iprp' and
    // 'iref' are skipped when absent.
    return ReadIloc(iloc, meta.items) && (iprp.empty() || ReadIprp(iprp, meta)) &&
           (iref.empty() || ReadIref(iref, meta.references));
}

// With one extent `data` points straight into the file or 'idat'; with several it points into
// `storage`, which must then stay unchanged while `data` is in use. A located item without extents
// gives empty data and true.
bool ItemData(std::span<const uint8_t> file, const HeifMeta& meta, const HeifItem& item,
              std::vector<uint8_t>& storage, std::span<const uint8_t>& data) {
    if (!item.located || item.data_reference != 0 || item.construction_method > 1)
        return false;
    const std::span<const uint8_t> source = item.construction_method == 0 ? file : meta.idat;
    storage.clear();
    data = {};
    for (const ItemExtent& extent : item.extents) {
        const uint64_t start = item.base_offset + extent.offset;
        // A sum that wraps past 64 bits comes out smaller than base_offset. A start equal to the
        // source's size passes, with zero bytes left to take.
        if (start < item.base_offset || start > source.size())
            return false;
        const uint64_t length = extent.length == 0 ? source.size() - start : extent.length;
        if (length > source.size() - start)
            return false;
        const auto piece = source.subspan(static_cast<size_t>(start), static_cast<size_t>(length));
        if (item.extents.size() == 1) {
            data = piece;
            return true;
        }
        // Joined extents stay within the file's size: each lies inside it, and no real file
        // lists the same bytes twice.
        if (piece.size() > file.size() - std::min(file.size(), storage.size()))
            return false;
        storage.insert(storage.end(), piece.begin(), piece.end());
    }
    data = storage;
    return true;
}

} // namespace kit::heif
