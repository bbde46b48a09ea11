// HEIF, HEIC and AVIF through libheif: the primary picture, with the transformations the format
// makes mandatory (rotation, mirroring, clean aperture) applied; alpha over white; deeper
// samples reduced to 8 bits.
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/read/heif_coded_size.h"
#include "platform/imaging_kit/read/pixel_convert.h"
#include "platform/imaging_kit/read/readers.h"

#include "platform/imaging_kit/heif_handle.h"

namespace kit {

// Works from the loaded bytes of the file: both the declared size and the coded sizes are checked
// before the decoder runs, and the output is allocated only after the decoded picture matches what
// was declared.
uint32_t ReadHeif(IS3Source& source, RgbImage& image) {
    SourceBytes file;
    if (const uint32_t error = file.Load(source))
        return error;
    HeifPrimary primary;
    if (const uint32_t error = OpenHeifPrimary(file.bytes(), primary))
        return error;
    const HeifLibrary& heif = Heif();
    // Borrowed from primary, which must stay alive until the decode is done.
    heif_image_handle* handle = primary.handle.get();
    // The size after the transformations.
    const int width = heif.heif_image_handle_get_width(handle);
    const int height = heif.heif_image_handle_get_height(handle);
    // Tested while still signed: cast to uint32_t, -1 would become 4294967295.
    if (width <= 0 || height <= 0)
        return IS3_ERR_BAD_DATA;
    if (const uint32_t error =
            CheckPictureSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height)))
        return error;
    // The coded frames inside may be far larger than the size declared; the codec would
    // allocate for them.
    if (const uint32_t error = CheckHeifCodedSizes(file.bytes(), _IS3GetMaxPixels()))
        return error;

    // Selects both the layout asked of the decoder and the copy loop below, 4 bytes a pixel or 3;
    // the two must agree.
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
    // Takes ownership of the decoded picture. The plane pointer below points into it, so it must
    // outlive the copy loop.
    HeifPtr<heif_image> img(raw_img);
    int stride = 0;
    const uint8_t* plane =
        heif.heif_image_get_plane_readonly(img.get(), heif_channel_interleaved, &stride);
    const int out_w = heif.heif_image_get_width(img.get(), heif_channel_interleaved);
    const int out_h = heif.heif_image_get_height(img.get(), heif_channel_interleaved);
    // The loops below trust width, height and one byte per sample, so a smaller or deeper plane
    // would be read wrongly or past its end.
    if (plane == nullptr || out_w != width || out_h != height ||
        heif.heif_image_get_bits_per_pixel_range(img.get(), heif_channel_interleaved) != 8)
        return IS3_ERR_BAD_DATA;
    if (const uint32_t error =
            image.Allocate(static_cast<uint32_t>(width), static_cast<uint32_t>(height)))
        return error;
    for (uint32_t y = 0; y < image.height(); ++y) {
        // Rows are stride bytes apart, which may be more than the pixels fill: 101 RGB pixels use
        // 303 bytes, but the next row may start at 304 or later. The size_t keeps the product from
        // overflowing an int.
        const uint8_t* in = plane + size_t(stride) * y;
        uint8_t* out = image.row(y);
        if (!alpha) {
            std::copy(in, in + image.row_bytes(), out);
            continue;
        }
        // The input moves 4 bytes and the output 3, as alpha is blended in and dropped.
        for (uint32_t x = 0; x < image.width(); ++x, in += 4, out += 3) {
            out[0] = OverWhite(in[0], in[3]);
            out[1] = OverWhite(in[1], in[3]);
            out[2] = OverWhite(in[2], in[3]);
        }
    }
    return IS3_ERR_OK;
}

} // namespace kit
