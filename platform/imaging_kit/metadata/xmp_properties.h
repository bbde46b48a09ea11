// The XMP properties that a picture made from another says anew: its size and orientation,
// made true, and its thumbnails, left out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kit::metadata {

enum class PictureFact { Orientation, Width, Height };

constexpr std::string_view kTiffNamespace = "http://ns.adobe.com/tiff/1.0/";
constexpr std::string_view kExifNamespace = "http://ns.adobe.com/exif/1.0/";
constexpr std::string_view kXmpNamespace = "http://ns.adobe.com/xap/1.0/";

struct XmpSizeProperty {
    const char* key;           // exiv2's key
    std::string_view ns, name; // the property's namespace and name in a packet
    PictureFact fact;
};

constexpr XmpSizeProperty kXmpSizeProperties[] = {
    {"Xmp.tiff.Orientation", kTiffNamespace, "Orientation", PictureFact::Orientation},
    {"Xmp.tiff.ImageWidth", kTiffNamespace, "ImageWidth", PictureFact::Width},
    {"Xmp.tiff.ImageLength", kTiffNamespace, "ImageLength", PictureFact::Height},
    {"Xmp.exif.PixelXDimension", kExifNamespace, "PixelXDimension", PictureFact::Width},
    {"Xmp.exif.PixelYDimension", kExifNamespace, "PixelYDimension", PictureFact::Height},
};

constexpr std::string_view kXmpThumbnailsKey = "Xmp.xmp.Thumbnails";
constexpr std::string_view kXmpThumbnailsName = "Thumbnails";

// A packet as it stands with only what a new picture changes edited in its text: the value of
// each size and orientation property (as an attribute or a simple element, under whatever prefix
// the packet binds to its namespace) made the new picture's, the thumbnails' element left out.
// Everything else keeps its bytes, so what an XML parser would refuse or merge (a property given
// twice, say) is carried too. A packet that grows gives up as much of its trailing padding.
std::string EditedXmpPacket(std::string_view packet, uint32_t width, uint32_t height,
                            uint32_t orientation);

} // namespace kit::metadata
