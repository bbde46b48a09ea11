// _IS3SetDestICCProfile, _IS3SetDestMetadata, and the EXIF, XMP and IPTC data put into an
// encoded JPEG, PNG or TIFF file by exiv2. exiv2 reports faults by exceptions; none leaves this
// file.
#include "platform/imaging_kit/metadata/embed_metadata.h"

#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/metadata/exiv2_support.h"
#include "platform/imaging_kit/metadata/metadata.h"

#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <unordered_set>

namespace {

// Tags of the first directory that describe how the source file stored its pixels, or that
// exiv2 and the writers make themselves (TIFF 6.0, EXIF 2.3 4.6.3 and 4.6.4): copied into another
// file they would describe pixels that are not there. The orientation is written anew.
constexpr uint16_t kStructureTags[] = {
    0x00FE, 0x00FF, 0x0100, 0x0101, 0x0102, 0x0103, 0x0106, 0x0107, 0x0108, 0x0109, 0x010A,
    0x0111, 0x0112, 0x0115, 0x0116, 0x0117, 0x0118, 0x0119, 0x011C, 0x013D, 0x0140, 0x0142,
    0x0143, 0x0144, 0x0145, 0x014A, 0x0152, 0x0153, 0x0154, 0x0155, 0x0201, 0x0202, 0x0211,
    0x0212, 0x0213, 0x0214, 0x02BC, 0x83BB, 0x8649, 0x8769, 0x8773, 0x8825, 0xA005,
};

// DNG's tags (DNG 1.6, from DNGVersion on) make a reader take any TIFF file for a DNG.
constexpr uint16_t kFirstDngTag = 0xC612;

// Groups that describe other pictures of the source file: the thumbnail (which shows the
// picture before its changes), further pages, and a RAW file's sensor data.
bool IsOtherPicture(const std::string& group) {
    return group == "Thumbnail" || group == "Image2" || group == "Image3" ||
           group == "PanasonicRaw" || group.rfind("SubImage", 0) == 0 ||
           group.rfind("SubThumb", 0) == 0;
}

bool IsCarried(const Exiv2::Exifdatum& datum, bool maker_notes) {
    const std::string group = datum.groupName();
    if (group == "Image") {
        const uint16_t tag = datum.tag();
        return tag < kFirstDngTag && std::find(std::begin(kStructureTags), std::end(kStructureTags),
                                               tag) == std::end(kStructureTags);
    }
    if (IsOtherPicture(group) || (group == "Photo" && datum.tag() == 0xA005))
        return false;
    const bool maker_note = Exiv2::ExifTags::isMakerGroup(group) || group == "MakerNote" ||
                            (group == "Photo" && datum.tag() == 0x927C);
    if (!maker_notes && maker_note)
        return false;
    return true; // the EXIF directory, GPS, interoperability, maker notes
}

// The written file's own EXIF data (a TIFF file's directory, its profile included) with the
// source's carried over it, and the picture's size and orientation made true.
Exiv2::ExifData MergedExif(const Exiv2::ExifData& own, const IS3Metadata& source, uint32_t width,
                           uint32_t height, uint32_t orientation, bool maker_notes) {
    Exiv2::ExifData exif = own;
    // ExifData finds a key by a linear search, so a lookup per tag costs the square of the
    // tag count (bench_tool_thumbs); a key not in the written file's own data is appended.
    std::unordered_set<std::string> keys;
    for (const Exiv2::Exifdatum& datum : own)
        keys.insert(datum.key());
    for (const Exiv2::Exifdatum& datum : source.exif) {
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
    Exiv2::XmpData xmp;
    for (const Exiv2::Xmpdatum& datum : source)
        if (datum.key().rfind("Xmp.xmp.Thumbnails", 0) != 0)
            xmp.add(datum);
    const auto set_if_there = [&xmp](const char* key, uint32_t value) {
        const auto it = xmp.findKey(Exiv2::XmpKey(key));
        if (it != xmp.end())
            it->setValue(std::to_string(value));
    };
    set_if_there("Xmp.tiff.Orientation", orientation);
    set_if_there("Xmp.tiff.ImageWidth", width);
    set_if_there("Xmp.tiff.ImageLength", height);
    set_if_there("Xmp.exif.PixelXDimension", width);
    set_if_there("Xmp.exif.PixelYDimension", height);
    return xmp;
}

// The encoded file with the metadata put in. A maker note that exiv2 cannot write back into
// this file (a JPEG's EXIF segment holds 64 KB) is left out on a second try rather than losing
// the rest.
uint32_t Embed(std::vector<uint8_t>& file, const IS3Metadata& meta, uint32_t width, uint32_t height,
               uint32_t orientation) {
    for (const bool maker_notes : {true, false}) {
        try {
            auto image = kit::metadata::OpenExiv2(file);
            if (image.get() == nullptr)
                return IS3_ERR_BAD_ARGUMENT;
            if (!meta.exif.empty())
                image->setExifData(
                    MergedExif(image->exifData(), meta, width, height, orientation, maker_notes));
            image->setXmpData(MergedXmp(meta.xmp, width, height, orientation));
            image->setIptcData(meta.iptc);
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
            return IS3_ERR_OK;
        } catch (const std::bad_alloc&) {
            return IS3_ERR_OUT_OF_MEMORY;
        } catch (...) {
            if (!maker_notes)
                return IS3_ERR_BAD_DATA;
        }
    }
    return IS3_ERR_BAD_DATA;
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
