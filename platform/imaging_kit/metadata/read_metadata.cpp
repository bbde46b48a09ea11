// _IS3ReadMetadata: a file's colour profile through the reader of its format, a JPEG file's EXIF
// block and XMP packet as they stand, and the other EXIF, XMP and IPTC data through exiv2. exiv2
// reports faults by exceptions; none leaves this file.
#include "platform/imaging_kit/colour/convert_srgb.h"
#include "platform/imaging_kit/heif/heif_exif.h"
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/lossless/jpeg_layout.h"
#include "platform/imaging_kit/lossless/orientation.h"
#include "platform/imaging_kit/metadata/exiv2_support.h"
#include "platform/imaging_kit/metadata/iptc_block.h"
#include "platform/imaging_kit/metadata/jpeg_head.h"
#include "platform/imaging_kit/metadata/metadata.h"
#include "platform/imaging_kit/read/format_table.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The data colour space of an ICC profile's header (ICC.1, 7.2.6) is RGB.
bool IsRgbProfile(const std::vector<uint8_t>& icc) {
    return icc.size() >= 128 && std::memcmp(icc.data() + 16, "RGB ", 4) == 0;
}

// The profile, when the format holds one; a damaged profile is no profile. One that says it is an
// RGB profile but that Little CMS cannot use (cut short, say) is named in a warning: the picture
// is then taken as sRGB, as every viewer takes an untagged one.
std::vector<uint8_t> ProfileOf(const kit::read::Format* format, std::span<const uint8_t> file) {
    std::vector<uint8_t> icc;
    if (format == nullptr || format->read_profile == nullptr)
        return icc;
    auto source = kit::io::NewMemorySource(file);
    if (format->read_profile(*source, icc) != IS3_ERR_OK || !IsRgbProfile(icc) ||
        icc.size() > UINT32_MAX) {
        icc.clear();
    } else if (!kit::colour::ProfileConverts(icc)) {
        kit::Warn("its colour profile (" + std::to_string(icc.size()) +
                  " bytes) is damaged and was left out: its colours were taken as sRGB");
        icc.clear();
    }
    return icc;
}

// The orientation as exiv2 reads it, by the rule of a JPEG file's (lossless/orientation.h):
// EXIF's, else XMP's, else 1.
uint32_t OrientationOf(const IS3Metadata& meta) {
    const auto code = [](long value) { return value >= 1 && value <= 8; };
    const auto exif = meta.exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (exif != meta.exif.end() && exif->count() != 0 && code(exif->toLong()))
        return static_cast<uint32_t>(exif->toLong());
    const uint32_t xmp = kit::metadata::XmpOrientation(meta.xmp);
    return xmp != 0 ? xmp : 1;
}

// EXIF, XMP and IPTC data as exiv2 finds them, and a HEIF file's EXIF block through libheif where
// exiv2 finds none. A file exiv2 cannot read, or whose metadata is damaged, gives what was read
// before the fault; false when exiv2 knows no such file at all.
bool ReadWithExiv2(std::span<const uint8_t> file, const kit::read::Format* format,
                   IS3Metadata& meta) {
    const auto lock = kit::metadata::LockExiv2();
    try {
        auto image = kit::metadata::OpenExiv2(file);
        if (image.get() == nullptr)
            return false;
        meta.exif = image->exifData();
        meta.xmp = image->xmpData();
        meta.iptc = image->iptcData();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return !meta.exif.empty() || !meta.xmp.empty() || !meta.iptc.empty();
    }
    if (meta.exif.empty() && kit::read::IsFormat(format, "HEIF"))
        kit::heif::ReadHeifExif(file, meta.exif);
    return true;
}

// A JPEG file's EXIF block, XMP packet with its Extended XMP, and IPTC records, each as it stands:
// exiv2 reads none of them (it would take the EXIF block apart into thousands of small objects,
// drop a packet with a property given twice, and rewrite IPTC values). A second EXIF or XMP
// segment, which readers pass over, is passed over. A head whose segments cannot be walked goes
// to exiv2 whole, to give what it can.
void ReadJpegMetadata(std::span<const uint8_t> head, const kit::read::Format* format,
                      IS3Metadata& meta) {
    using namespace kit::lossless;
    const std::optional<JpegLayout> layout = ReadLayout(head);
    if (!layout) {
        ReadWithExiv2(head, format, meta);
        meta.orientation = OrientationOf(meta);
        return;
    }
    meta.orientation = std::max<uint32_t>(1, JpegOrientation(*layout, head));
    std::vector<uint8_t> resources;
    const auto assign = [](std::vector<uint8_t>& to, std::span<const uint8_t> from) {
        to.assign(from.begin(), from.end());
    };
    for (const Segment& s : layout->headers) {
        if (IsApp(s, head, 1, kExifSignature) && meta.exif_block.empty())
            assign(meta.exif_block, PayloadAfter(head, s, kExifSignature));
        else if (IsApp(s, head, 1, kXmpSignature) && meta.xmp_packet.empty())
            assign(meta.xmp_packet, PayloadAfter(head, s, kXmpSignature));
        else if (IsApp(s, head, 1, kXmpExtensionSignature))
            assign(meta.xmp_extensions.emplace_back(),
                   PayloadAfter(head, s, kXmpExtensionSignature));
        else if (IsApp(s, head, 13, kit::metadata::kPhotoshopSignature)) {
            const auto payload = PayloadAfter(head, s, kit::metadata::kPhotoshopSignature);
            resources.insert(resources.end(), payload.begin(), payload.end());
        }
    }
    // Extended XMP belongs to the packet that names it; without a packet it is nobody's.
    if (meta.xmp_packet.empty())
        meta.xmp_extensions.clear();
    meta.iptc_block = kit::metadata::IptcOfResources(resources);
}

} // namespace

extern "C" HISMETA _IS3ReadMetadata(HISSRC source) {
    if (!kit::BeginCall())
        return nullptr;
    if (source == nullptr) {
        kit::Fail(IS3_ERR_BAD_ARGUMENT);
        return nullptr;
    }
    const kit::read::Format* format = nullptr;
    if (const uint32_t error = kit::read::FindFormat(*source, format); error != IS3_ERR_OK) {
        if (error != IS3_ERR_UNKNOWN_FORMAT) {
            kit::Fail(error);
            return nullptr;
        }
        format = nullptr;
    }
    try {
        // A JPEG file's head alone; any other file whole, as exiv2 reads it.
        std::vector<uint8_t> jpeg_head;
        kit::io::SourceBytes whole;
        const bool jpeg = kit::read::IsFormat(format, "JPEG");
        if (const uint32_t error =
                jpeg ? kit::metadata::LoadJpegHead(*source, jpeg_head) : whole.Load(*source)) {
            kit::Fail(error);
            return nullptr;
        }
        const std::span<const uint8_t> bytes =
            jpeg ? std::span<const uint8_t>(jpeg_head) : whole.bytes();
        auto meta = std::make_unique<IS3Metadata>();
        bool known = true;
        if (jpeg)
            ReadJpegMetadata(bytes, format, *meta);
        else
            known = ReadWithExiv2(bytes, format, *meta);
        if (format == nullptr && !known) {
            kit::Fail(IS3_ERR_UNKNOWN_FORMAT);
            return nullptr;
        }
        meta->icc = ProfileOf(format, bytes);
        meta->turned_by_reader = format != nullptr && format->turns_itself;
        if (meta->turned_by_reader)
            meta->orientation = 1;
        else if (!jpeg)
            meta->orientation = OrientationOf(*meta);
        return meta.release();
    } catch (const std::bad_alloc&) {
        kit::Fail(IS3_ERR_OUT_OF_MEMORY);
    } catch (...) {
        kit::Fail(IS3_ERR_BAD_DATA);
    }
    return nullptr;
}

extern "C" uint32_t _IS3GetMetadataOrientation(HISMETA meta) {
    if (!kit::BeginCall())
        return 0;
    if (meta == nullptr)
        return static_cast<uint32_t>(kit::Fail(IS3_ERR_BAD_ARGUMENT));
    return meta->orientation;
}

extern "C" int _IS3GetMetadataICCProfile(HISMETA meta, const void** data, uint32_t* size) {
    if (!kit::BeginCall())
        return 0;
    if (meta == nullptr || data == nullptr || size == nullptr)
        return kit::Fail(IS3_ERR_BAD_ARGUMENT);
    *data = meta->icc.empty() ? nullptr : meta->icc.data();
    *size = static_cast<uint32_t>(meta->icc.size());
    return 1;
}

extern "C" int _IS3ReleaseMetadata(HISMETA meta) {
    if (!kit::BeginCall())
        return 0;
    if (meta == nullptr)
        return kit::Fail(IS3_ERR_BAD_ARGUMENT);
    delete meta;
    return 1;
}
