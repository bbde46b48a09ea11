// The XMP properties that a picture made from another says anew: its size and orientation,
// made true, and its thumbnails, left out.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kit::metadata {

enum class PictureFact { Orientation, Width, Height };

struct XmpSizeProperty {
    const char* key;       // exiv2's key
    std::string_view name; // the property's name in a packet, whatever its namespace's prefix
    PictureFact fact;
};

constexpr XmpSizeProperty kXmpSizeProperties[] = {
    {"Xmp.tiff.Orientation", "Orientation", PictureFact::Orientation},
    {"Xmp.tiff.ImageWidth", "ImageWidth", PictureFact::Width},
    {"Xmp.tiff.ImageLength", "ImageLength", PictureFact::Height},
    {"Xmp.exif.PixelXDimension", "PixelXDimension", PictureFact::Width},
    {"Xmp.exif.PixelYDimension", "PixelYDimension", PictureFact::Height},
};

constexpr std::string_view kXmpThumbnailsKey = "Xmp.xmp.Thumbnails";
constexpr std::string_view kXmpThumbnailsName = "Thumbnails";

// A packet that names none of these properties, under any prefix, says nothing that a new
// picture changes: it can be carried as it stands.
bool XmpCarriedAsItStands(std::span<const uint8_t> packet);

} // namespace kit::metadata
