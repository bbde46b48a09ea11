#include "platform/imaging_kit/heif/heif_coded_size.h"

#include "platform/imaging_kit/heif/isobmff_boxes.h"
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/read/byte_reader.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <vector>

namespace kit::heif {

namespace {

// Reads bits from the most significant on; a read past the end clears ok().
class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }

    uint64_t Bits(unsigned count) {
        uint64_t v = 0;
        for (unsigned i = 0; i < count; ++i) {
            if (pos_ >= bytes_.size() * 8) {
                ok_ = false;
                return 0;
            }
            v = v << 1 | ((bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1);
            ++pos_;
        }
        return v;
    }
    void Skip(unsigned count) { Bits(count); }

    // The count of zero bits before the next one bit, which is consumed; at most `max`.
    unsigned LeadingZeros(unsigned max) {
        unsigned zeros = 0;
        while (ok_ && Bits(1) == 0)
            if (++zeros > max)
                ok_ = false;
        return zeros;
    }

    // H.265 9.2: ue(v), at most 32 bits of value.
    uint64_t Ue() {
        const unsigned zeros = LeadingZeros(31);
        return (uint64_t{1} << zeros) - 1 + Bits(zeros);
    }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// H.265 7.3.3: profile_tier_level(1, max_sub_layers_minus1), skipped.
void SkipProfileTierLevel(BitReader& bits, unsigned max_sub_layers_minus1) {
    bits.Skip(88); // general profile space, tier, idc, compatibility and constraint flags
    bits.Skip(8);  // general_level_idc
    bool profile_present[8] = {}, level_present[8] = {};
    for (unsigned i = 0; i < max_sub_layers_minus1; ++i) {
        profile_present[i] = bits.Bits(1) != 0;
        level_present[i] = bits.Bits(1) != 0;
    }
    if (max_sub_layers_minus1 > 0)
        for (unsigned i = max_sub_layers_minus1; i < 8; ++i)
            bits.Skip(2); // reserved_zero_2bits
    for (unsigned i = 0; i < max_sub_layers_minus1; ++i) {
        if (profile_present[i])
            bits.Skip(88);
        if (level_present[i])
            bits.Skip(8);
    }
}

// The syntax up to the picture size takes under 120 bytes: 13 bytes of header and general
// profile, six sub-layer parts of 12 bytes at most, four codes of at most 9 bytes.
constexpr size_t kSpsHeadBytes = 256;

struct PictureLimits {
    bool has_declared = false;
    uint32_t declared_width = 0, declared_height = 0;
    uint64_t max_pixels = 0;
};

uint64_t WithSlack(uint64_t side) {
    return (side + 127) / 128 * 128 + 128;
}

uint32_t CheckSize(const CodedSize& size, const PictureLimits& limits) {
    if (!limits.has_declared)
        return size.width * size.height <= limits.max_pixels ? uint32_t{IS3_ERR_OK}
                                                             : uint32_t{IS3_ERR_TOO_LARGE};
    const uint64_t w = WithSlack(limits.declared_width), h = WithSlack(limits.declared_height);
    const bool fits =
        (size.width <= w && size.height <= h) || (size.width <= h && size.height <= w);
    return fits ? IS3_ERR_OK : IS3_ERR_BAD_DATA;
}

constexpr std::string_view kAlphaTypes[] = {"urn:mpeg:hevc:2015:auxid:1",
                                            "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha"};

// Walks the items a picture is made of, keeping the pixels of the coded frames found.
class Checker {
public:
    Checker(std::span<const uint8_t> file, const HeifMeta& meta, uint64_t max_pixels)
        : file_(file), meta_(meta), max_pixels_(max_pixels) {
        for (const ItemReference& ref : meta.references)
            if (ref.type == FourCC("dimg"))
                inputs_.emplace(ref.from, &ref.to);
    }

    // The picture of item `id`, its coded frames together within twice the pixel limit.
    uint32_t CheckPicture(uint32_t id) {
        budget_ = max_pixels_ > UINT64_MAX / 2 ? UINT64_MAX : 2 * max_pixels_;
        return CheckItem(id, 0);
    }

    // The items that reference the primary as its alpha plane.
    std::vector<uint32_t> AlphaItems(uint32_t primary) const {
        std::vector<uint32_t> alpha;
        for (const ItemReference& ref : meta_.references) {
            if (ref.type != FourCC("auxl") ||
                std::find(ref.to.begin(), ref.to.end(), primary) == ref.to.end())
                continue;
            const HeifItem* item = meta_.Find(ref.from);
            const Box* auxc = item ? meta_.Property(*item, FourCC("auxC")) : nullptr;
            if (auxc == nullptr || auxc->body.size() < 4)
                continue;
            const auto text = auxc->body.subspan(4);
            const std::string_view type(reinterpret_cast<const char*>(text.data()),
                                        std::find(text.begin(), text.end(), 0) - text.begin());
            if (std::find(std::begin(kAlphaTypes), std::end(kAlphaTypes), type) !=
                std::end(kAlphaTypes))
                alpha.push_back(ref.from);
        }
        return alpha;
    }

private:
    // Derived items nest an identity over a grid at most in real files.
    static constexpr int kMaxDepth = 8;

    uint32_t CheckItem(uint32_t id, int depth) {
        const HeifItem* item = meta_.Find(id);
        if (item == nullptr || depth > kMaxDepth)
            return IS3_ERR_BAD_DATA;
        // A tile listed many times is decoded as many times, and counts each time.
        if (const auto seen = pixels_.find(id); seen != pixels_.end())
            return Spend(seen->second);
        const uint64_t before = budget_;
        PictureLimits limits;
        limits.max_pixels = max_pixels_;
        if (const Box* ispe = meta_.Property(*item, FourCC("ispe"))) {
            read::ByteReader r(ispe->body, true);
            r.U32(); // version and flags
            limits.declared_width = r.U32();
            limits.declared_height = r.U32();
            limits.has_declared = r.ok();
        }
        uint32_t error = IS3_ERR_OK;
        switch (item->type) {
        case FourCC("hvc1"):
            error = CheckHevc(*item, limits);
            break;
        case FourCC("av01"):
            error = CheckAv1(*item, limits);
            break;
        case FourCC("grid"):
        case FourCC("iovl"):
            error = CheckCanvas(*item, limits);
            [[fallthrough]];
        case FourCC("iden"):
            for (auto [at, end] = inputs_.equal_range(id); at != end; ++at)
                for (const uint32_t input : *at->second)
                    if (error == IS3_ERR_OK)
                        error = CheckItem(input, depth + 1);
            break;
        default:
            // libheif 1.15 keeps no picture for an item of another type ('jpeg' items
            // included), and stops on an assertion when a derived picture takes one as its input.
            error = IS3_ERR_BAD_DATA;
            break;
        }
        if (error == IS3_ERR_OK)
            pixels_[id] = before - budget_;
        return error;
    }

    uint32_t Spend(uint64_t pixels) {
        if (pixels > budget_)
            return IS3_ERR_TOO_LARGE;
        budget_ -= pixels;
        return IS3_ERR_OK;
    }

    uint32_t Frame(const std::optional<CodedSize>& size, const PictureLimits& limits,
                   uint64_t& largest) {
        if (!size)
            return IS3_ERR_BAD_DATA;
        if (const uint32_t error = CheckSize(*size, limits))
            return error;
        largest = std::max(largest, size->width * size->height);
        return IS3_ERR_OK;
    }

    uint32_t Data(const HeifItem& item, std::span<const uint8_t>& data) {
        return ItemData(file_, meta_, item, storage_, data) ? IS3_ERR_OK : IS3_ERR_BAD_DATA;
    }

    // The frame's pixels are spent once per item: an item decodes to one picture.
    uint32_t Finish(bool found, uint64_t largest) {
        return found ? Spend(largest) : uint32_t{IS3_ERR_BAD_DATA};
    }

    uint32_t HevcNal(std::span<const uint8_t> nal, const PictureLimits& limits, bool& found,
                     uint64_t& largest) {
        if (nal.size() < 2)
            return IS3_ERR_OK;
        const unsigned type = (nal[0] >> 1) & 63;
        const unsigned layer = (nal[0] & 1) << 5 | nal[1] >> 3;
        // The decoder drops the units of layers other than the base layer.
        if (type != 33 || layer != 0)
            return IS3_ERR_OK;
        found = true;
        return Frame(HevcSpsSize(nal), limits, largest);
    }

    // ISO/IEC 14496-15 8.3.3: 'hvcC', 22 bytes of configuration, then arrays of NAL units.
    uint32_t CheckHevc(const HeifItem& item, const PictureLimits& limits) {
        const Box* hvcc = meta_.Property(item, FourCC("hvcC"));
        if (hvcc == nullptr)
            return IS3_ERR_BAD_DATA;
        bool found = false;
        uint64_t largest = 0;
        read::ByteReader c(hvcc->body, true);
        c.Skip(22);
        const uint8_t arrays = c.U8();
        for (uint8_t a = 0; a < arrays && c.ok(); ++a) {
            c.U8(); // completeness and NAL unit type
            const uint16_t count = c.U16();
            for (uint16_t n = 0; n < count && c.ok(); ++n) {
                const auto nal = c.Bytes(c.U16());
                if (!c.ok())
                    break;
                if (const uint32_t error = HevcNal(nal, limits, found, largest))
                    return error;
            }
        }
        if (!c.ok())
            return IS3_ERR_BAD_DATA;
        std::span<const uint8_t> data;
        if (const uint32_t error = Data(item, data))
            return error;
        for (read::ByteReader r(data, true); r.remaining() > 0;) {
            // libheif hands the data to the decoder as units behind 4-byte lengths, whatever
            // length size 'hvcC' names; it is split here as the decoder will split it.
            const auto nal = r.Bytes(r.U32());
            if (!r.ok())
                return IS3_ERR_BAD_DATA;
            if (const uint32_t error = HevcNal(nal, limits, found, largest))
                return error;
        }
        return Finish(found, largest);
    }

    // AV1 5.3: OBUs one after another, each with a size field or running to the end.
    uint32_t Av1Obus(std::span<const uint8_t> obus, const PictureLimits& limits, bool& found,
                     uint64_t& largest) {
        for (read::ByteReader r(obus, true); r.remaining() > 0;) {
            const uint8_t header = r.U8();
            if (header & 0x80)
                return IS3_ERR_BAD_DATA; // obu_forbidden_bit
            if (header & 4)
                r.U8(); // extension header
            uint64_t size = r.remaining();
            if (header & 2) {
                size = 0;
                uint8_t byte = 0x80;
                for (unsigned i = 0; i < 8 && (byte & 0x80); ++i) {
                    byte = r.U8();
                    size |= uint64_t{byte & 0x7Fu} << (7 * i);
                }
            }
            const auto payload = r.Bytes(size);
            if (!r.ok())
                return IS3_ERR_BAD_DATA;
            if (((header >> 3) & 15) == 1) { // OBU_SEQUENCE_HEADER
                found = true;
                if (const uint32_t error = Frame(Av1SequenceHeaderSize(payload), limits, largest))
                    return error;
            }
        }
        return IS3_ERR_OK;
    }

    // AV1 ISOBMFF binding 2.3: 'av1C', 4 bytes of configuration, then configuration OBUs.
    uint32_t CheckAv1(const HeifItem& item, const PictureLimits& limits) {
        const Box* av1c = meta_.Property(item, FourCC("av1C"));
        if (av1c == nullptr || av1c->body.size() < 4)
            return IS3_ERR_BAD_DATA;
        bool found = false;
        uint64_t largest = 0;
        if (const uint32_t error = Av1Obus(av1c->body.subspan(4), limits, found, largest))
            return error;
        std::span<const uint8_t> data;
        if (const uint32_t error = Data(item, data))
            return error;
        if (const uint32_t error = Av1Obus(data, limits, found, largest))
            return error;
        return Finish(found, largest);
    }

    // ISO/IEC 23008-12 6.6.2.3 (grid) and 6.6.2.2 (overlay): the canvas size, 16 or 32 bits
    // by flag 1, after the tile counts or the fill colour.
    uint32_t CheckCanvas(const HeifItem& item, const PictureLimits& limits) {
        std::span<const uint8_t> data;
        if (const uint32_t error = Data(item, data))
            return error;
        read::ByteReader r(data, true);
        r.U8(); // version
        const bool wide = (r.U8() & 1) != 0;
        r.Skip(item.type == FourCC("grid") ? 2 : 8);
        CodedSize canvas;
        canvas.width = wide ? r.U32() : r.U16();
        canvas.height = wide ? r.U32() : r.U16();
        if (!r.ok())
            return IS3_ERR_BAD_DATA;
        return CheckSize(canvas, limits);
    }

    std::span<const uint8_t> file_;
    const HeifMeta& meta_;
    uint64_t max_pixels_;
    uint64_t budget_ = 0;
    std::multimap<uint32_t, const std::vector<uint32_t>*> inputs_; // 'dimg' by derived item
    std::map<uint32_t, uint64_t> pixels_; // coded pixels of each item checked
    std::vector<uint8_t> storage_;
};

} // namespace

std::optional<CodedSize> HevcSpsSize(std::span<const uint8_t> nal) {
    if (nal.size() < 2)
        return std::nullopt;
    // 7.4.2: the RBSP without its emulation prevention bytes (00 00 03 gives 00 00).
    std::array<uint8_t, kSpsHeadBytes> rbsp{};
    size_t size = 0;
    unsigned zeros = 0;
    for (size_t i = 2; i < nal.size() && size < rbsp.size(); ++i) {
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        rbsp[size++] = nal[i];
    }
    BitReader bits(std::span<const uint8_t>(rbsp.data(), size));
    bits.Skip(4); // sps_video_parameter_set_id
    const unsigned max_sub_layers_minus1 = static_cast<unsigned>(bits.Bits(3));
    if (max_sub_layers_minus1 > 6)
        return std::nullopt;
    bits.Skip(1); // sps_temporal_id_nesting_flag
    SkipProfileTierLevel(bits, max_sub_layers_minus1);
    if (bits.Ue() > 15) // sps_seq_parameter_set_id
        return std::nullopt;
    const uint64_t chroma_format_idc = bits.Ue();
    if (chroma_format_idc > 3)
        return std::nullopt;
    if (chroma_format_idc == 3)
        bits.Skip(1); // separate_colour_plane_flag
    CodedSize coded;
    coded.width = bits.Ue();
    coded.height = bits.Ue();
    if (!bits.ok())
        return std::nullopt;
    return coded;
}

std::optional<CodedSize> Av1SequenceHeaderSize(std::span<const uint8_t> payload) {
    BitReader bits(payload);
    if (bits.Bits(3) > 2) // seq_profile
        return std::nullopt;
    bits.Skip(1); // still_picture
    if (bits.Bits(1) != 0) {
        bits.Skip(5); // reduced_still_picture_header: seq_level_idx[0] only
    } else {
        bool decoder_model_info_present = false;
        unsigned buffer_delay_bits = 0;
        if (bits.Bits(1) != 0) {     // timing_info_present_flag
            bits.Skip(64);           // num_units_in_display_tick, time_scale
            if (bits.Bits(1) != 0) { // equal_picture_interval: uvlc()
                const unsigned zeros = bits.LeadingZeros(UINT32_MAX);
                if (zeros < 32)
                    bits.Skip(zeros);
            }
            decoder_model_info_present = bits.Bits(1) != 0;
            if (decoder_model_info_present) {
                buffer_delay_bits = static_cast<unsigned>(bits.Bits(5)) + 1;
                bits.Skip(32 + 5 + 5); // decoding tick, removal and presentation time lengths
            }
        }
        const bool initial_display_delay_present = bits.Bits(1) != 0;
        const unsigned operating_points = static_cast<unsigned>(bits.Bits(5)) + 1;
        for (unsigned i = 0; i < operating_points && bits.ok(); ++i) {
            bits.Skip(12); // operating_point_idc
            if (bits.Bits(5) > 7)
                bits.Skip(1); // seq_tier
            if (decoder_model_info_present && bits.Bits(1) != 0)
                bits.Skip(2 * buffer_delay_bits + 1); // operating_parameters_info
            if (initial_display_delay_present && bits.Bits(1) != 0)
                bits.Skip(4);
        }
    }
    const unsigned width_bits = static_cast<unsigned>(bits.Bits(4)) + 1;
    const unsigned height_bits = static_cast<unsigned>(bits.Bits(4)) + 1;
    CodedSize coded;
    coded.width = bits.Bits(width_bits) + 1;
    coded.height = bits.Bits(height_bits) + 1;
    if (!bits.ok())
        return std::nullopt;
    return coded;
}

uint32_t CheckHeifCodedSizes(std::span<const uint8_t> file, uint64_t max_pixels, uint32_t item) {
    HeifMeta meta;
    if (!ReadHeifMeta(file, meta))
        return IS3_ERR_BAD_DATA;
    const uint32_t picture = item != 0 ? item : meta.primary;
    Checker checker(file, meta, max_pixels);
    if (const uint32_t error = checker.CheckPicture(picture))
        return error;
    for (const uint32_t alpha : checker.AlphaItems(picture))
        if (const uint32_t error = checker.CheckPicture(alpha))
            return error;
    return IS3_ERR_OK;
}

} // namespace kit::heif
