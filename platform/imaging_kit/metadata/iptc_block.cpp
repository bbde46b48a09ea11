#include "platform/imaging_kit/metadata/iptc_block.h"

#include "platform/imaging_kit/read/byte_reader.h"

#include <cstring>

namespace kit::metadata {

namespace {

constexpr uint16_t kIptcResource = 0x0404;

void Put32Big(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

} // namespace

std::vector<uint8_t> IptcOfResources(std::span<const uint8_t> resources) {
    // Each block: "8BIM", its id, a Pascal name padded to an even size, the data's size and the
    // data padded to an even size (Photoshop File Formats, Image Resource Blocks).
    read::ByteReader in(resources, true);
    while (in.remaining() >= 12) {
        const auto type = in.Bytes(4);
        if (std::memcmp(type.data(), "8BIM", 4) != 0)
            break;
        const uint16_t id = in.U16();
        const uint8_t name = in.U8();
        in.Skip(name + (name % 2 == 0 ? 1u : 0u));
        const uint32_t size = in.U32();
        if (!in.ok() || size > in.remaining())
            break;
        if (id == kIptcResource) {
            const auto data = resources.subspan(in.position(), size);
            return {data.begin(), data.end()};
        }
        in.Skip(uint64_t{size} + size % 2);
    }
    return {};
}

std::vector<uint8_t> ResourcesOfIptc(std::span<const uint8_t> iptc) {
    // The resource's type and id, and an empty name padded to an even size.
    constexpr uint8_t kResourceHead[] = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0};
    std::vector<uint8_t> out;
    out.reserve(kPhotoshopSignature.size() + sizeof kResourceHead + 4 + iptc.size() + 1);
    for (const char c : kPhotoshopSignature)
        out.push_back(static_cast<uint8_t>(c));
    for (const uint8_t b : kResourceHead)
        out.push_back(b);
    Put32Big(out, static_cast<uint32_t>(iptc.size()));
    out.insert(out.end(), iptc.begin(), iptc.end());
    if (iptc.size() % 2 != 0)
        out.push_back(0);
    return out;
}

Exiv2::IptcData IptcDataOf(std::span<const uint8_t> iptc) {
    // Each record: 0x1C, record, dataset, a 16-bit size and the data; a size with its high bit
    // set gives the count of the bytes that hold the real size (IPTC-IIM 4, 1.5).
    Exiv2::IptcData data;
    read::ByteReader in(iptc, true);
    while (in.remaining() >= 5 && in.U8() == 0x1C) {
        const uint8_t record = in.U8(), dataset = in.U8();
        uint32_t size = in.U16();
        if (size & 0x8000) {
            const uint32_t bytes = size & 0x7FFF;
            if (bytes == 0 || bytes > 4)
                break;
            size = 0;
            for (uint32_t i = 0; i < bytes; ++i)
                size = size << 8 | in.U8();
        }
        if (!in.ok() || size > in.remaining())
            break;
        Exiv2::DataValue value(Exiv2::undefined);
        value.read(iptc.data() + in.position(), static_cast<long>(size));
        data.add(Exiv2::IptcKey(dataset, record), &value);
        in.Skip(size);
    }
    return data;
}

} // namespace kit::metadata
