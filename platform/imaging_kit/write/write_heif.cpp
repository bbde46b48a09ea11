// HEIF writer through libheif's encoders (x265 for HEVC, aom for AV1 in Debian's libheif): one
// picture coded as YCbCr (libheif converts the RGB rows), its profile in a colour box, its EXIF
// and XMP data as items, its orientation as rotation and mirror boxes.
#include "platform/imaging_kit/write/writers.h"

#include "platform/imaging_kit/heif/heif_handle.h"
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/metadata/embed_metadata.h"
#include "platform/imaging_kit/rgb_image.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <span>

namespace {

using kit::heif::Heif;
using kit::heif::HeifErrorCode;
using kit::heif::HeifPtr;
using kit::write::HeifCodec;

heif_compression_format CompressionOf(HeifCodec codec) {
    return codec == HeifCodec::Hevc ? heif_compression_HEVC : heif_compression_AV1;
}

// The cap on each side that the kit's HEIF reader sets on libheif (heif_handle.cpp).
constexpr uint32_t kMaxSide = 65535;

struct Parameter {
    const char* name;
    const char* value;
};
// x265's own options go through libheif with their prefix. libheif's preset for x265 ("slow")
// takes twice the time of "medium" for the same PSNR and 6 % less size (a 16 MP photo at
// quality 90 on one thread: 23.6 s against 10.6 s, 47.3 dB both).
constexpr Parameter kHevcOptions[] = {
    {"x265:pools", "none"}, {"x265:frame-threads", "1"}, {"preset", "medium"}};
constexpr Parameter kAv1Options[] = {{"threads", "1"}};

heif_error WriteToDest(heif_context*, const void* data, size_t size, void* user) {
    if (static_cast<IS3Dest*>(user)->Write(data, size))
        return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
    return {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data,
            "the destination could not be written"};
}

// The picture as libheif's interleaved RGB image.
uint32_t MakeImage(const uint8_t* rgb, uint32_t width, uint32_t height,
                   HeifPtr<heif_image>& image) {
    heif_image* made = nullptr;
    if (const uint32_t e = HeifErrorCode(
            Heif().heif_image_create(static_cast<int>(width), static_cast<int>(height),
                                     heif_colorspace_RGB, heif_chroma_interleaved_RGB, &made)))
        return e;
    image.reset(made);
    if (const uint32_t e = HeifErrorCode(Heif().heif_image_add_plane(
            made, heif_channel_interleaved, static_cast<int>(width), static_cast<int>(height), 8)))
        return e;
    int stride = 0;
    uint8_t* plane = Heif().heif_image_get_plane(made, heif_channel_interleaved, &stride);
    if (plane == nullptr || stride < static_cast<int>(width * 3))
        return IS3_ERR_OUT_OF_MEMORY;
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(plane + size_t{y} * static_cast<size_t>(stride), rgb + size_t{y} * width * 3,
                    size_t{width} * 3);
    return IS3_ERR_OK;
}

uint32_t Encode(IS3Dest& dest, const uint8_t* rgb, uint32_t width, uint32_t height, HeifCodec codec,
                int32_t quality, bool full_chroma) {
    kit::metadata::ContainerMetadata carried;
    // The orientation goes into the file's own boxes, which bind a HEIF reader; its EXIF says 1.
    if (const uint32_t e = kit::metadata::MetadataForContainer(dest, width, height, 1, carried))
        return e;
    HeifPtr<heif_image> image;
    if (const uint32_t e = MakeImage(rgb, width, height, image))
        return e;
    if (!dest.icc.empty())
        if (const uint32_t e = HeifErrorCode(Heif().heif_image_set_raw_color_profile(
                image.get(), "prof", dest.icc.data(), dest.icc.size())))
            return e;
    const HeifPtr<heif_context> context(Heif().heif_context_alloc());
    if (!context)
        return IS3_ERR_OUT_OF_MEMORY;
    heif_encoder* made = nullptr;
    if (const uint32_t e = HeifErrorCode(
            Heif().heif_context_get_encoder_for_format(context.get(), CompressionOf(codec), &made)))
        return e;
    const HeifPtr<heif_encoder> encoder(made);
    if (const uint32_t e = HeifErrorCode(
            Heif().heif_encoder_set_lossy_quality(encoder.get(), std::clamp(quality, 1, 100))))
        return e;
    if (const uint32_t e = HeifErrorCode(Heif().heif_encoder_set_parameter(
            encoder.get(), "chroma", full_chroma ? "444" : "420")))
        return e;
    // The kit starts no threads (a batch runs one picture per thread): x265 would start a pool
    // of one thread per core for each picture, aom four.
    const std::span<const Parameter> options_of_codec =
        codec == HeifCodec::Hevc ? std::span<const Parameter>(kHevcOptions) : kAv1Options;
    for (const Parameter& p : options_of_codec)
        if (const uint32_t e =
                HeifErrorCode(Heif().heif_encoder_set_parameter(encoder.get(), p.name, p.value)))
            return e;
    const HeifPtr<heif_encoding_options> options(Heif().heif_encoding_options_alloc());
    if (!options)
        return IS3_ERR_OUT_OF_MEMORY;
    // The options of a libheif older than 1.14 (version 4) have no orientation.
    if (options->version >= 5)
        options->image_orientation = static_cast<heif_orientation>(dest.orientation);
    else if (dest.orientation != 1)
        return IS3_ERR_UNSUPPORTED;
    heif_image_handle* handle = nullptr;
    if (const uint32_t e = HeifErrorCode(Heif().heif_context_encode_image(
            context.get(), image.get(), encoder.get(), options.get(), &handle)))
        return e;
    const HeifPtr<heif_image_handle> primary(handle);
    if (carried.exif.size() > INT_MAX || carried.xmp.size() > INT_MAX)
        return IS3_ERR_TOO_LARGE;
    if (!carried.exif.empty())
        if (const uint32_t e = HeifErrorCode(Heif().heif_context_add_exif_metadata(
                context.get(), primary.get(), carried.exif.data(),
                static_cast<int>(carried.exif.size()))))
            return e;
    if (!carried.xmp.empty())
        if (const uint32_t e = HeifErrorCode(Heif().heif_context_add_XMP_metadata(
                context.get(), primary.get(), carried.xmp.data(),
                static_cast<int>(carried.xmp.size()))))
            return e;
    heif_writer writer{1, WriteToDest};
    const uint32_t e = HeifErrorCode(Heif().heif_context_write(context.get(), &writer, &dest));
    return dest.failed ? uint32_t{IS3_ERR_WRITE} : e;
}

} // namespace

namespace kit::write {

uint32_t HeifEncoderState(HeifCodec codec) {
    if (heif::LoadHeif() == nullptr) {
        NoteMessage(heif::kHeifMissing);
        return IS3_ERR_UNSUPPORTED;
    }
    if (Heif().heif_have_encoder_for_format(CompressionOf(codec)) == 0) {
        NoteMessage(codec == HeifCodec::Hevc ? "libheif has no HEVC encoder on this machine"
                                             : "libheif has no AV1 encoder on this machine");
        return IS3_ERR_UNSUPPORTED;
    }
    return IS3_ERR_OK;
}

int WriteHeif(IS3Dest& dest, const uint8_t* rgb, uint32_t width, uint32_t height, HeifCodec codec,
              int32_t quality, bool full_chroma) {
    if (width == 0 || height == 0)
        return io::FailWriting(&dest, IS3_ERR_BAD_ARGUMENT);
    if (width > kMaxSide || height > kMaxSide || CheckPictureSize(width, height) != IS3_ERR_OK)
        return io::FailWriting(&dest, IS3_ERR_TOO_LARGE);
    if (const uint32_t e = HeifEncoderState(codec))
        return io::FailWriting(&dest, e);
    uint32_t error = IS3_ERR_OK;
    try {
        error = Encode(dest, rgb, width, height, codec, quality, full_chroma);
    } catch (const std::bad_alloc&) {
        error = IS3_ERR_OUT_OF_MEMORY;
    }
    return error == IS3_ERR_OK ? 1 : io::FailWriting(&dest, error);
}

} // namespace kit::write
