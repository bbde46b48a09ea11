// _IS3SetDestICCProfile, _IS3SetDestMetadata, and the EXIF, XMP and IPTC data put into an
// encoded JPEG, PNG or TIFF file: by exiv2, or from a JPEG into a JPEG, the EXIF block rewritten
// and a plain XMP packet as it stands; and the EXIF block and XMP packet that the WebP and HEIF
// writers put into their files themselves. exiv2 reports faults by exceptions; none leaves this
// file.
#include "platform/imaging_kit/metadata/embed_metadata.h"

#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/lossless/jpeg_layout.h"
#include "platform/imaging_kit/lossless/tiff_block.h"
#include "platform/imaging_kit/metadata/carried_tags.h"
#include "platform/imaging_kit/metadata/exif_carry.h"
#include "platform/imaging_kit/metadata/exif_decode.h"
#include "platform/imaging_kit/metadata/exiv2_support.h"
#include "platform/imaging_kit/metadata/iptc_block.h"
#include "platform/imaging_kit/metadata/metadata.h"
#include "platform/imaging_kit/metadata/xmp_properties.h"
#include "platform/imaging_kit/read/format_table.h"

#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <unordered_set>

namespace {

// Groups that describe other pictures of the source file: the thumbnail (which shows the
// picture before its changes), further pages, and a RAW file's sensor data.
bool IsOtherPicture(const std::string& group) {
    return group == "Thumbnail" || group == "Image2" || group == "Image3" ||
           group == "PanasonicRaw" || group.rfind("SubImage", 0) == 0 ||
           group.rfind("SubThumb", 0) == 0;
}

bool IsCarried(const Exiv2::Exifdatum& datum, bool maker_notes) {
    const std::string group = datum.groupName();
    using namespace kit::lossless;
    if (group == "Image") {
        // exiv2 writes the orientation and the pointers to sub-directories itself.
        const uint16_t tag = datum.tag();
        return kit::metadata::IsCarriedFirstDirectoryTag(tag) && tag != kOrientationTag &&
               tag != kExifPointerTag && tag != kGpsPointerTag;
    }
    if (IsOtherPicture(group) || (group == "Photo" && datum.tag() == kInteropPointerTag))
        return false;
    const bool maker_note = Exiv2::ExifTags::isMakerGroup(group) || group == "MakerNote" ||
                            (group == "Photo" && datum.tag() == 0x927C);
    if (!maker_notes && maker_note)
        return false;
    return true; // the EXIF directory, GPS, interoperability, maker notes
}

// The written file's own EXIF data (a TIFF file's directory, its profile included) with the
// source's carried over it, and the picture's size and orientation made true.
Exiv2::ExifData MergedExif(const Exiv2::ExifData& own, const Exiv2::ExifData& source,
                           uint32_t width, uint32_t height, uint32_t orientation,
                           bool maker_notes) {
    Exiv2::ExifData exif = own;
    // ExifData finds a key by a linear search, so a lookup per tag costs the square of the
    // tag count (bench_tool_thumbs); a key not in the written file's own data is appended.
    std::unordered_set<std::string> keys;
    for (const Exiv2::Exifdatum& datum : own)
        keys.insert(datum.key());
    for (const Exiv2::Exifdatum& datum : source) {
        if (!IsCarried(datum, maker_notes))
            continue;
        std::string key = datum.key();
        if (keys.insert(key).second)
            exif.add(datum);
        else
            exif[key].setValue(&datum.value());
    }
    exif["Exif.Image.Orientation"] = static_cast<uint16_t>(orientation);
    exif["Exif.Photo.PixelXDimension"] = width;
    exif["Exif.Photo.PixelYDimension"] = height;
    return exif;
}

// The XMP packet with what it says of the size and orientation made true, and its thumbnails
// left out.
Exiv2::XmpData MergedXmp(const Exiv2::XmpData& source, uint32_t width, uint32_t height,
                         uint32_t orientation) {
    using namespace kit::metadata;
    Exiv2::XmpData xmp;
    for (const Exiv2::Xmpdatum& datum : source)
        if (datum.key().rfind(kXmpThumbnailsKey, 0) != 0)
            xmp.add(datum);
    for (const XmpSizeProperty& p : kXmpSizeProperties) {
        const auto it = xmp.findKey(Exiv2::XmpKey(p.key));
        if (it == xmp.end())
            continue;
        const uint32_t value = p.fact == PictureFact::Orientation ? orientation
                               : p.fact == PictureFact::Width     ? width
                                                                  : height;
        it->setValue(std::to_string(value));
    }
    return xmp;
}

// The largest XMP packet one JPEG segment holds, after its signature.
constexpr size_t kMaxXmpPacket =
    kit::lossless::kMaxSegmentPayload - kit::lossless::kXmpSignature.size();

std::string Thousands(size_t n) {
    std::string digits = std::to_string(n);
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

void WarnXmpLeftOut(size_t size) {
    kit::Warn("the XMP packet (" + Thousands(size) +
              " bytes) was left out: a JPEG segment holds at most " + Thousands(kMaxXmpPacket));
}

// What exiv2 puts into a file: EXIF (when there is any), XMP (as data, or a packet as it stands)
// and IPTC.
struct ForExiv2 {
    const Exiv2::ExifData* exif = nullptr;
    const Exiv2::XmpData* xmp = nullptr;
    const std::string* xmp_packet = nullptr;
    const Exiv2::IptcData* iptc = nullptr;
};

// The encoded file with the metadata put in by exiv2. Rather than losing the rest, a maker note
// that exiv2 cannot write back into this file (a JPEG's EXIF segment holds 64 KB) is left out on
// a second try, an XMP packet that exiv2 cannot parse on a third, and an XMP packet too large for
// a JPEG segment from the start; each is named in a warning.
uint32_t EmbedWithExiv2(std::vector<uint8_t>& file, const ForExiv2& data, bool jpeg, uint32_t width,
                        uint32_t height, uint32_t orientation) {
    const auto lock = kit::metadata::LockExiv2();
    Exiv2::XmpData xmp;
    if (data.xmp != nullptr)
        xmp = MergedXmp(*data.xmp, width, height, orientation);
    if (jpeg && !xmp.empty()) {
        std::string packet;
        try {
            if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat) != 0 ||
                packet.size() > kMaxXmpPacket) {
                WarnXmpLeftOut(packet.size());
                xmp.clear();
            }
        } catch (const std::bad_alloc&) {
            return IS3_ERR_OUT_OF_MEMORY;
        } catch (...) {
            xmp.clear();
        }
    }
    // Each try leaves out more: the maker note, then the XMP (a packet exiv2 cannot parse).
    const bool has_xmp = data.xmp_packet != nullptr || !xmp.empty();
    constexpr struct {
        bool maker_notes, xmp;
    } kTries[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    for (const auto& attempt : kTries) {
        if (!attempt.xmp && !has_xmp)
            break;
        try {
            auto image = kit::metadata::OpenExiv2(file);
            if (image.get() == nullptr)
                return IS3_ERR_BAD_ARGUMENT;
            if (data.exif != nullptr && !data.exif->empty())
                image->setExifData(MergedExif(image->exifData(), *data.exif, width, height,
                                              orientation, attempt.maker_notes));
            if (attempt.xmp && data.xmp_packet != nullptr)
                image->setXmpPacket(*data.xmp_packet);
            else if (attempt.xmp)
                image->setXmpData(xmp);
            if (data.iptc != nullptr)
                image->setIptcData(*data.iptc);
            image->writeMetadata();
            Exiv2::BasicIo& io = image->io();
            if (io.open() != 0)
                return IS3_ERR_WRITE;
            const long size = io.size();
            if (size <= 0)
                return IS3_ERR_WRITE;
            std::vector<uint8_t> out(static_cast<size_t>(size));
            const long read = io.read(out.data(), size);
            io.close();
            if (read != size)
                return IS3_ERR_WRITE;
            file = std::move(out);
            if (!attempt.maker_notes)
                kit::Warn("the maker note was left out: with it the EXIF data does not fit a "
                          "JPEG segment");
            if (!attempt.xmp)
                kit::Warn("the XMP packet was left out: exiv2 could not write it into the file");
            return IS3_ERR_OK;
        } catch (const std::bad_alloc&) {
            return IS3_ERR_OUT_OF_MEMORY;
        } catch (...) {
        }
    }
    return IS3_ERR_BAD_DATA;
}

// A kept JPEG EXIF block taken apart by exiv2, as far as it can be.
Exiv2::ExifData DecodedExif(const std::vector<uint8_t>& block) {
    const auto lock = kit::metadata::LockExiv2();
    return kit::metadata::ExifDataOfBlock(block);
}

// Puts an APPn segment of `signature` and `payload` where a new segment goes, before those put
// there already.
void InsertApp(std::vector<uint8_t>& jpeg, uint8_t n, std::string_view signature,
               std::span<const uint8_t> payload) {
    const size_t length = 2 + signature.size() + payload.size();
    std::vector<uint8_t> segment = {0xFF, static_cast<uint8_t>(0xE0 + n),
                                    static_cast<uint8_t>(length >> 8),
                                    static_cast<uint8_t>(length)};
    segment.insert(segment.end(), signature.begin(), signature.end());
    segment.insert(segment.end(), payload.begin(), payload.end());
    const auto at = static_cast<ptrdiff_t>(kit::lossless::HeaderInsertionPoint(jpeg));
    jpeg.insert(jpeg.begin() + at, segment.begin(), segment.end());
}

std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A JPEG source's XMP packet edited for the new picture (xmp_properties.h); "" when it has none.
std::string EditedPacket(const IS3Metadata& meta, uint32_t width, uint32_t height,
                         uint32_t orientation) {
    if (meta.xmp_packet.empty())
        return {};
    return kit::metadata::EditedXmpPacket(
        std::string_view(reinterpret_cast<const char*>(meta.xmp_packet.data()),
                         meta.xmp_packet.size()),
        width, height, orientation);
}

void WarnSizesLeftOut() {
    kit::Warn("the EXIF pixel dimensions were not added: the camera's EXIF segment has no room "
              "for them");
}

// The encoded file with the metadata put in. A JPEG file's metadata made into a JPEG file is
// carried as it stands: the EXIF block rewritten (exif_carry.h), which keeps its maker notes as
// they are and costs a fraction of exiv2's rebuilding; the XMP packet edited where the picture
// changed, with its Extended XMP; the IPTC records byte for byte. exiv2 writes the rest: EXIF
// whose block cannot be rewritten, the metadata of other sources, and everything put into PNG
// and TIFF files.
uint32_t Embed(std::vector<uint8_t>& file, const IS3Metadata& meta, uint32_t width, uint32_t height,
               uint32_t orientation) {
    using namespace kit::lossless;
    const bool jpeg = kit::read::IsFormat(kit::read::FormatOf(file), "JPEG");
    std::optional<kit::metadata::CarriedExif> block;
    if (jpeg && !meta.exif_block.empty())
        block = kit::metadata::CarriedExifBlock(meta.exif_block, width, height, orientation);
    Exiv2::ExifData decoded_exif;
    if (!meta.exif_block.empty() && !block)
        decoded_exif = DecodedExif(meta.exif_block);
    const std::string packet = EditedPacket(meta, width, height, orientation);
    Exiv2::IptcData decoded_iptc;
    if (!jpeg && !meta.iptc_block.empty())
        decoded_iptc = kit::metadata::IptcDataOf(meta.iptc_block);

    ForExiv2 data;
    data.exif = meta.exif_block.empty() ? &meta.exif : &decoded_exif;
    if (meta.xmp_packet.empty())
        data.xmp = &meta.xmp;
    else if (!jpeg)
        data.xmp_packet = &packet;
    data.iptc = meta.iptc_block.empty() ? &meta.iptc : jpeg ? nullptr : &decoded_iptc;
    const bool any = !data.exif->empty() || (data.xmp != nullptr && !data.xmp->empty()) ||
                     data.xmp_packet != nullptr || (data.iptc != nullptr && !data.iptc->empty());
    if (any) {
        // The picture is written whatever becomes of this data: a failure leaves `file` as it was.
        const uint32_t error = EmbedWithExiv2(file, data, jpeg, width, height, orientation);
        if (error == IS3_ERR_OUT_OF_MEMORY)
            return error;
        if (error != IS3_ERR_OK) {
            std::string kinds;
            for (const auto& [kind, present] :
                 {std::pair{"EXIF", !data.exif->empty()},
                  {"XMP", data.xmp_packet != nullptr || (data.xmp && !data.xmp->empty())},
                  {"IPTC", data.iptc != nullptr && !data.iptc->empty()}})
                if (present)
                    kinds += (kinds.empty() ? "" : ", ") + std::string(kind);
            kit::Warn("its " + kinds +
                      " data were left out: exiv2 could not write them into "
                      "the file");
        }
    }
    if (!jpeg)
        return IS3_ERR_OK;
    if (!meta.iptc_block.empty()) {
        const std::vector<uint8_t> resources = kit::metadata::ResourcesOfIptc(meta.iptc_block);
        if (resources.size() <= kMaxSegmentPayload)
            InsertApp(file, 13, {}, resources);
        else
            kit::Warn("the IPTC data (" + Thousands(meta.iptc_block.size()) +
                      " bytes) was left out: a JPEG segment holds at most " +
                      Thousands(kMaxSegmentPayload));
    }
    if (!packet.empty()) {
        if (packet.size() <= kMaxXmpPacket) {
            for (auto it = meta.xmp_extensions.rbegin(); it != meta.xmp_extensions.rend(); ++it)
                InsertApp(file, 1, kXmpExtensionSignature, *it);
            InsertApp(file, 1, kXmpSignature, Bytes(packet));
        } else {
            WarnXmpLeftOut(packet.size());
        }
    }
    if (block) {
        InsertApp(file, 1, kExifSignature, block->block);
        if (block->sizes_left_out)
            WarnSizesLeftOut();
    }
    return IS3_ERR_OK;
}

} // namespace

namespace kit::metadata {

int EncodeWithMetadata(IS3Dest& dest, uint32_t width, uint32_t height,
                       const std::function<int(IS3Dest&)>& encode) {
    if (!dest.metadata)
        return encode(dest);
    std::unique_ptr<IS3Dest> memory;
    try {
        memory = io::NewMemoryDest();
    } catch (const std::bad_alloc&) {
        return io::FailWriting(&dest, IS3_ERR_OUT_OF_MEMORY);
    }
    if (encode(*memory) == 0) {
        dest.MarkFailed();
        return 0;
    }
    std::vector<uint8_t> file;
    uint32_t error = IS3_ERR_OK;
    try {
        file = io::MemoryDestBytes(*memory);
        memory.reset();
        error = Embed(file, *dest.metadata, width, height, dest.orientation);
    } catch (const std::bad_alloc&) {
        error = IS3_ERR_OUT_OF_MEMORY;
    }
    if (error != IS3_ERR_OK)
        return io::FailWriting(&dest, error);
    if (!dest.Write(file.data(), file.size()))
        return Fail(IS3_ERR_WRITE);
    return 1;
}

uint32_t MetadataForContainer(const IS3Dest& dest, uint32_t width, uint32_t height,
                              uint32_t orientation, ContainerMetadata& out) {
    out = {};
    if (!dest.metadata)
        return IS3_ERR_OK;
    const IS3Metadata& meta = *dest.metadata;
    try {
        std::optional<CarriedExif> block;
        if (!meta.exif_block.empty())
            block = CarriedExifBlock(meta.exif_block, width, height, orientation);
        const auto lock = LockExiv2();
        if (block) {
            out.exif = std::move(block->block);
            if (block->sizes_left_out)
                WarnSizesLeftOut();
        } else if (!meta.exif_block.empty() || !meta.exif.empty()) {
            const Exiv2::ExifData exif =
                MergedExif({}, meta.exif_block.empty() ? meta.exif : DecodedExif(meta.exif_block),
                           width, height, orientation, true);
            Exiv2::Blob blob;
            Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
            out.exif.assign(blob.begin(), blob.end());
        }
        // exiv2's reading of the IPTC records, whose typed values its IPTC-to-XMP conversion
        // needs.
        Exiv2::IptcData iptc = meta.iptc;
        if (!meta.iptc_block.empty() &&
            Exiv2::IptcParser::decode(iptc, meta.iptc_block.data(),
                                      static_cast<uint32_t>(meta.iptc_block.size())) != 0)
            iptc.clear();
        const std::string packet = EditedPacket(meta, width, height, orientation);
        if (!packet.empty() && iptc.empty()) {
            out.xmp = packet;
        } else if (!packet.empty() || !meta.xmp.empty() || !iptc.empty()) {
            Exiv2::XmpData xmp = meta.xmp;
            if (!packet.empty() && Exiv2::XmpParser::decode(xmp, packet) != 0) {
                // A packet exiv2 cannot parse is carried as it stands, without the IPTC fields.
                out.xmp = packet;
                Warn("its IPTC data were left out: the XMP packet they would join cannot be "
                     "parsed");
                return IS3_ERR_OK;
            }
            Exiv2::copyIptcToXmp(iptc, xmp);
            if (Exiv2::XmpParser::encode(out.xmp, MergedXmp(xmp, width, height, orientation)) != 0)
                out.xmp.clear();
        }
    } catch (const std::bad_alloc&) {
        return IS3_ERR_OUT_OF_MEMORY;
    } catch (...) {
        return IS3_ERR_BAD_DATA;
    }
    return IS3_ERR_OK;
}

} // namespace kit::metadata

extern "C" int _IS3SetDestICCProfile(HISDEST dest, const void* icc, uint32_t size) {
    if (!kit::BeginCall())
        return 0;
    if (dest == nullptr || (icc == nullptr && size != 0))
        return kit::Fail(IS3_ERR_BAD_ARGUMENT);
    try {
        const auto* bytes = static_cast<const uint8_t*>(icc);
        dest->icc.assign(bytes, bytes + (icc == nullptr ? 0 : size));
    } catch (const std::bad_alloc&) {
        return kit::Fail(IS3_ERR_OUT_OF_MEMORY);
    }
    return 1;
}

extern "C" int _IS3SetDestMetadata(HISDEST dest, HISMETA meta, uint32_t orientation) {
    if (!kit::BeginCall())
        return 0;
    if (dest == nullptr || orientation < 1 || orientation > 8)
        return kit::Fail(IS3_ERR_BAD_ARGUMENT);
    try {
        dest->metadata = meta == nullptr ? nullptr : std::make_shared<const IS3Metadata>(*meta);
    } catch (const std::bad_alloc&) {
        return kit::Fail(IS3_ERR_OUT_OF_MEMORY);
    }
    dest->orientation = orientation;
    return 1;
}
