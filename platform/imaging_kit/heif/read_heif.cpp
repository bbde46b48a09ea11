// HEIF, HEIC and AVIF through libheif: the primary picture, or for a wanted size a thumbnail item
// large enough, with the transformations the format makes mandatory (rotation, mirroring, clean
// aperture) applied; alpha over white; deeper samples reduced to 8 bits.
#include "platform/imaging_kit/heif/read_heif.h"

#include "platform/imaging_kit/heif/heif_coded_size.h"
#include "platform/imaging_kit/heif/heif_handle.h"
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/read/pixel_convert.h"

#include <algorithm>
#include <vector>

namespace kit::heif {

namespace {

// The size of a picture after its transformations, or 0 x 0 when libheif gives none.
read::FullSize HandleSize(heif_image_handle* handle) {
    const HeifLibrary& heif = Heif();
    const int width = heif.heif_image_handle_get_width(handle);
    const int height = heif.heif_image_handle_get_height(handle);
    if (width <= 0 || height <= 0)
        return {};
    return {static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

// The smallest thumbnail of `primary` whose longer side is at least `longer_side`, or null.
HeifPtr<heif_image_handle> ThumbnailFor(heif_image_handle* primary, uint32_t longer_side) {
    const HeifLibrary& heif = Heif();
    const int count = heif.heif_image_handle_get_number_of_thumbnails(primary);
    if (count <= 0 || longer_side == 0)
        return nullptr;
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    const int listed = heif.heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count);
    HeifPtr<heif_image_handle> best;
    uint32_t best_longer = 0;
    for (int i = 0; i < listed && i < count; ++i) {
        heif_image_handle* raw = nullptr;
        if (heif.heif_image_handle_get_thumbnail(primary, ids[size_t(i)], &raw).code !=
            heif_error_Ok)
            continue;
        HeifPtr<heif_image_handle> thumbnail(raw);
        const read::FullSize size = HandleSize(thumbnail.get());
        const uint32_t longer = std::max(size.width, size.height);
        if (longer >= longer_side && (!best || longer < best_longer)) {
            best = std::move(thumbnail);
            best_longer = longer;
        }
    }
    return best;
}

uint32_t DecodeHandle(std::span<const uint8_t> file, heif_image_handle* handle, RgbImage& image) {
    const HeifLibrary& heif = Heif();
    const read::FullSize size = HandleSize(handle);
    if (size.width == 0)
        return IS3_ERR_BAD_DATA;
    if (const uint32_t error = CheckPictureSize(size.width, size.height))
        return error;
    // The coded frames inside may be far larger than the size declared; the codec would
    // allocate for them.
    if (const uint32_t error = CheckHeifCodedSizes(file, MaxPixels()))
        return error;

    const bool alpha = heif.heif_image_handle_has_alpha_channel(handle) != 0;
    HeifPtr<heif_decoding_options> options(heif.heif_decoding_options_alloc());
    if (!options)
        return IS3_ERR_OUT_OF_MEMORY;
    options->convert_hdr_to_8bit = 1;
    heif_image* raw_img = nullptr;
    if (heif_error e = heif.heif_decode_image(
            handle, &raw_img, heif_colorspace_RGB,
            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
        e.code != heif_error_Ok)
        return HeifErrorCode(e);
    HeifPtr<heif_image> img(raw_img);
    int stride = 0;
    const uint8_t* plane =
        heif.heif_image_get_plane_readonly(img.get(), heif_channel_interleaved, &stride);
    const int out_w = heif.heif_image_get_width(img.get(), heif_channel_interleaved);
    const int out_h = heif.heif_image_get_height(img.get(), heif_channel_interleaved);
    if (plane == nullptr || out_w != static_cast<int>(size.width) ||
        out_h != static_cast<int>(size.height) ||
        heif.heif_image_get_bits_per_pixel_range(img.get(), heif_channel_interleaved) != 8)
        return IS3_ERR_BAD_DATA;
    if (const uint32_t error = image.Allocate(size.width, size.height))
        return error;
    for (uint32_t y = 0; y < image.height(); ++y) {
        const uint8_t* in = plane + size_t(stride) * y;
        uint8_t* out = image.row(y);
        if (!alpha) {
            std::copy(in, in + image.row_bytes(), out);
            continue;
        }
        for (uint32_t x = 0; x < image.width(); ++x, in += 4, out += 3) {
            out[0] = read::OverWhite(in[0], in[3]);
            out[1] = read::OverWhite(in[1], in[3]);
            out[2] = read::OverWhite(in[2], in[3]);
        }
    }
    return IS3_ERR_OK;
}

// The whole file of `source` in `file`, and its primary picture.
uint32_t LoadPrimary(IS3Source& source, io::SourceBytes& file, HeifPrimary& primary) {
    if (const uint32_t error = file.Load(source))
        return error;
    return OpenHeifPrimary(file.bytes(), primary);
}

} // namespace

uint32_t ReadHeif(IS3Source& source, RgbImage& image) {
    read::FullSize full;
    return ReadHeifForSize(source, 0, image, full);
}

uint32_t ReadHeifForSize(IS3Source& source, uint32_t longer_side, RgbImage& image,
                         read::FullSize& full) {
    io::SourceBytes file;
    HeifPrimary primary;
    if (const uint32_t error = LoadPrimary(source, file, primary))
        return error;
    const HeifPtr<heif_image_handle> thumbnail = ThumbnailFor(primary.handle.get(), longer_side);
    heif_image_handle* chosen = thumbnail ? thumbnail.get() : primary.handle.get();
    if (const uint32_t error = DecodeHandle(file.bytes(), chosen, image))
        return error;
    full = {image.width(), image.height()};
    return IS3_ERR_OK;
}

// The primary picture's ICC profile ("prof" or "rICC" colour information). A profile given as
// CICP code points ("nclx") is not an ICC profile and is not read.
uint32_t ReadHeifProfile(IS3Source& source, std::vector<uint8_t>& icc) {
    io::SourceBytes file;
    HeifPrimary primary;
    if (const uint32_t error = LoadPrimary(source, file, primary))
        return error;
    const HeifLibrary& heif = Heif();
    heif_image_handle* handle = primary.handle.get();
    const heif_color_profile_type type = heif.heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return IS3_ERR_OK;
    std::vector<uint8_t> data(heif.heif_image_handle_get_raw_color_profile_size(handle));
    if (!data.empty() &&
        heif.heif_image_handle_get_raw_color_profile(handle, data.data()).code == heif_error_Ok)
        icc = std::move(data);
    return IS3_ERR_OK;
}

} // namespace kit::heif
