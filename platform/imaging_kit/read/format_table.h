// The kit's formats, found from a file's first bytes: each one's reader, its reader for a
// wanted size, its colour profile reader, and whether its reader turns the picture upright itself.
#pragma once

#include "platform/imaging_kit/read/readers.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kit::read {

struct Format {
    const char* name;
    bool (*matches)(std::span<const uint8_t> head);
    uint32_t (*read)(IS3Source& source, RgbImage& image);
    // Null for a format that has no cheaper way to a smaller picture.
    uint32_t (*read_for_size)(IS3Source& source, uint32_t longer_side, RgbImage& image,
                              FullSize& full);
    // Null for a format that holds no profile.
    uint32_t (*read_profile)(IS3Source& source, std::vector<uint8_t>& icc);
    // True when the reader gives the picture upright, so that an EXIF orientation beside it
    // no longer applies.
    bool turns_itself;
    // The file name extensions this format's files go by, lower case, period included; ends
    // with null. The reader never goes by the name; programs that pick files from folders do.
    const char* const* extensions;
};

// The format whose signature `head` starts with, or null.
const Format* FormatOf(std::span<const uint8_t> head);

// The format of `source` from its first bytes, with the source back at its start: IS3_ERR_OK,
// IS3_ERR_UNKNOWN_FORMAT or IS3_ERR_READ.
uint32_t FindFormat(IS3Source& source, const Format*& format);

// The format whose files go by the extension of `name`'s last component (in any case), or null.
const Format* FormatOfName(std::string_view name);

// True when `format` is the format of that name ("JPEG", "HEIF", ...).
bool IsFormat(const Format* format, const char* name);

} // namespace kit::read
