// The metadata of a picture file as the kit holds it between reading and writing.
#pragma once

#include <cstdint>
#include <vector>

#include <exiv2/exiv2.hpp>

struct IS3Metadata {
    std::vector<uint8_t> icc;
    // A JPEG file's EXIF block as the file holds it (its APP1 segment after the signature), kept
    // whole so that it can be carried without rebuilding; `exif` is then empty.
    std::vector<uint8_t> exif_block;
    // A JPEG file's XMP packet as the file holds it, edited only where a new picture differs
    // (xmp_properties.h), and its Extended XMP (the payloads of the segments that continue it,
    // after their signature, in file order); `xmp` is then empty.
    std::vector<uint8_t> xmp_packet;
    std::vector<std::vector<uint8_t>> xmp_extensions;
    // A JPEG file's IPTC-IIM records as they stand (iptc_block.h); `iptc` is then empty.
    std::vector<uint8_t> iptc_block;
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    Exiv2::IptcData iptc;
    uint32_t orientation = 1;
    // The format's reader turns the picture itself, by the format's own boxes (HEIF), which no
    // EXIF orientation describes.
    bool turned_by_reader = false;
};
