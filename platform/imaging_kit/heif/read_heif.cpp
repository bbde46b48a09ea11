// HEIF, HEIC and AVIF through libheif: the primary picture, or for a wanted size a thumbnail item
// large enough that shows it as it is shown and decodes, with the transformations the format makes
// mandatory (rotation, mirroring, clean aperture) applied; alpha over white; deeper samples reduced
// to 8 bits.
#include "platform/imaging_kit/heif/read_heif.h"

#include "platform/imaging_kit/heif/heif_coded_size.h"
#include "platform/imaging_kit/heif/heif_handle.h"
#include "platform/imaging_kit/heif/isobmff_boxes.h"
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

// True when `a` and `b` show the same picture's shape: each side within two pixels of the other
// picture's scaled to it, as libheif rounds a thumbnail's sides down to even numbers for 4:2:0
// chroma.
bool SameAspect(read::FullSize a, read::FullSize b) {
    const uint64_t cross_a = uint64_t{a.width} * b.height;
    const uint64_t cross_b = uint64_t{a.height} * b.width;
    const uint64_t difference = cross_a > cross_b ? cross_a - cross_b : cross_b - cross_a;
    return difference <= 2 * uint64_t{std::max({a.width, a.height, b.width, b.height})};
}

// True when both items are turned and mirrored alike (ISO/IEC 23008-12 6.5.10, 6.5.12): a
// thumbnail that lacks the primary's rotation or mirror shows the picture otherwise turned,
// which its size cannot always tell (a half turn, a mirror).
bool SameTransforms(const HeifMeta& meta, uint32_t primary, uint32_t thumbnail) {
    const HeifItem* p = meta.Find(primary);
    const HeifItem* t = meta.Find(thumbnail);
    if (p == nullptr || t == nullptr)
        return false;
    for (const uint32_t type : {FourCC("irot"), FourCC("imir")}) {
        const Box* a = meta.Property(*p, type);
        const Box* b = meta.Property(*t, type);
        if ((a == nullptr) != (b == nullptr))
            return false;
        if (a != nullptr &&
            !std::equal(a->body.begin(), a->body.end(), b->body.begin(), b->body.end()))
            return false;
    }
    return true;
}

struct Thumbnail {
    heif_item_id id = 0;
    HeifPtr<heif_image_handle> handle;
    uint32_t longer = 0;
};

// The thumbnails of `primary` whose longer side is at least `longer_side` and that show the
// primary picture as it is shown (its shape, its rotation and mirror), smallest first.
std::vector<Thumbnail> ThumbnailsFor(std::span<const uint8_t> file, heif_image_handle* primary,
                                     uint32_t longer_side) {
    const HeifLibrary& heif = Heif();
    const int count = heif.heif_image_handle_get_number_of_thumbnails(primary);
    HeifMeta meta;
    if (count <= 0 || longer_side == 0 || !ReadHeifMeta(file, meta))
        return {};
    const read::FullSize primary_size = HandleSize(primary);
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    const int listed = heif.heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count);
    std::vector<Thumbnail> found;
    for (int i = 0; i < listed && i < count; ++i) {
        heif_image_handle* raw = nullptr;
        if (heif.heif_image_handle_get_thumbnail(primary, ids[size_t(i)], &raw).code !=
            heif_error_Ok)
            continue;
        HeifPtr<heif_image_handle> handle(raw);
        const read::FullSize size = HandleSize(handle.get());
        const uint32_t longer = std::max(size.width, size.height);
        if (longer >= longer_side && size.width > 0 && SameAspect(size, primary_size) &&
            SameTransforms(meta, meta.primary, ids[size_t(i)]))
            found.push_back({ids[size_t(i)], std::move(handle), longer});
    }
    std::sort(found.begin(), found.end(),
              [](const Thumbnail& a, const Thumbnail& b) { return a.longer < b.longer; });
    return found;
}

// Decodes the picture of `handle`, item `item` of the file (0: the primary picture).
uint32_t DecodeHandle(std::span<const uint8_t> file, heif_image_handle* handle, uint32_t item,
                      RgbImage& image) {
    const HeifLibrary& heif = Heif();
    const read::FullSize size = HandleSize(handle);
    if (size.width == 0)
        return IS3_ERR_BAD_DATA;
    if (const uint32_t error = CheckPictureSize(size.width, size.height))
        return error;
    // The coded frames inside may be far larger than the size declared; the codec would
    // allocate for them.
    if (const uint32_t error = CheckHeifCodedSizes(file, MaxPixels(), item))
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
    // A thumbnail that does not decode leaves the primary picture, which the file is about.
    for (const Thumbnail& thumbnail :
         ThumbnailsFor(file.bytes(), primary.handle.get(), longer_side))
        if (DecodeHandle(file.bytes(), thumbnail.handle.get(), thumbnail.id, image) == IS3_ERR_OK) {
            full = {image.width(), image.height()};
            return IS3_ERR_OK;
        }
    if (const uint32_t error = DecodeHandle(file.bytes(), primary.handle.get(), 0, image))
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
