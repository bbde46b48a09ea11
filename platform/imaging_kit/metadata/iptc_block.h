// A JPEG file's IPTC data as it stands: the IPTC-IIM records of its Photoshop resource block
// (APP13), carried byte for byte, so that a value exiv2 would rewrite (a TimeCreated without a
// zone gains "+00:00") stays as the camera or the editor wrote it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <exiv2/exiv2.hpp>

namespace kit::metadata {

// APP13's signature (Photoshop's image resource blocks in JPEG files).
constexpr std::string_view kPhotoshopSignature{"Photoshop 3.0\0", 14};

// The IPTC-IIM records (resource 0x0404) of the image resource blocks `resources`, the payloads
// of a file's APP13 segments after their signature, joined; empty when there are none.
std::vector<uint8_t> IptcOfResources(std::span<const uint8_t> resources);

// An APP13 payload, signature included, holding `iptc` as its one resource.
std::vector<uint8_t> ResourcesOfIptc(std::span<const uint8_t> iptc);

// The records as exiv2's data, each value the bytes it has in `iptc` (for files exiv2 writes);
// the records up to a damaged one.
Exiv2::IptcData IptcDataOf(std::span<const uint8_t> iptc);

} // namespace kit::metadata
