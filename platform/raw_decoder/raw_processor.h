// LibRaw, wrapped once: one heap object per decoding (it is large), its messages to stderr
// silenced, and the parts of its state the decoder's checks read.
#pragma once

#include <libraw/libraw.h>

namespace saraw {

class RawProcessor final : public LibRaw {
public:
    RawProcessor();
    RawProcessor(const RawProcessor&) = delete;
    RawProcessor& operator=(const RawProcessor&) = delete;

    // The TIFF directory that holds the raw data LibRaw chose, or null when the data does not
    // come from a TIFF directory (CIFF, RAF, headerless files...).
    const tiff_ifd_t* RawDirectory() const;
    // Where the raw data starts in the file.
    INT64 DataOffset() const { return libraw_internal_data.unpacker_data.data_offset; }
    // The size of the raw data's tiles, and the byte order of the file's numbers ("II" or
    // "MM", as a TIFF header has it).
    unsigned TileWidth() const { return libraw_internal_data.unpacker_data.tile_width; }
    unsigned TileLength() const { return libraw_internal_data.unpacker_data.tile_length; }
    bool LittleEndian() const { return libraw_internal_data.unpacker_data.order == 0x4949; }
    // True when the unpacked raw data holds anything but zeros.
    bool UnpackedAnything() const;
};

} // namespace saraw
