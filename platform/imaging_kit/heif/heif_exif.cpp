/*
 * Copies the primary picture's first "Exif" metadata block out through libheif, skips to the TIFF
 * header and lets exiv2 parse from there into the caller's data.
 */
#include "platform/imaging_kit/heif/heif_exif.h"

#include "platform/imaging_kit/heif/heif_handle.h"
#include "platform/imaging_kit/isource.h"

#include <vector>

namespace kit::heif {

Exiv2::ByteOrder ReadHeifExif(std::span<const uint8_t> file, Exiv2::ExifData& data) {
    HeifPrimary primary;
    if (OpenHeifPrimary(file, primary) != IS3_ERR_OK)
        return Exiv2::invalidByteOrder;
    // Heif() dereferences the library pointer unchecked, so it must follow a successful open.
    const HeifLibrary& heif = Heif();
    heif_item_id id = 0;
    if (heif.heif_image_handle_get_list_of_metadata_block_IDs(primary.handle.get(), "Exif", &id,
                                                              1) != 1)
        return Exiv2::invalidByteOrder;
    std::vector<uint8_t> block(heif.heif_image_handle_get_metadata_size(primary.handle.get(), id));
    if (block.size() < 4 ||
        heif.heif_image_handle_get_metadata(primary.handle.get(), id, block.data()).code !=
            heif_error_Ok)
        return Exiv2::invalidByteOrder;
    const uint32_t offset =
        uint32_t{block[0]} << 24 | uint32_t{block[1]} << 16 | uint32_t{block[2]} << 8 | block[3];
    // At least 4 bytes are present here, so the subtractions cannot wrap. The offset counts from
    // after its own field: in a 20-byte block, offset 6 leaves 10 bytes from index 10.
    if (offset > block.size() - 4 || block.size() - 4 - offset > UINT32_MAX)
        return Exiv2::invalidByteOrder;
    return Exiv2::ExifParser::decode(data, block.data() + 4 + offset,
                                     static_cast<uint32_t>(block.size() - 4 - offset));
}

} // namespace kit::heif
