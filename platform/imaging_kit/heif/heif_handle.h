// libheif, loaded on the first HEIF file read or written rather than with the kit: with its HEVC
// and AV1 codecs it takes longer to load and start than the rest of the kit together, and most
// programs read no HEIF file. Its context, image handles, decoded images and options are released
// on every path; and the primary picture of a file in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <libheif/heif.h>

namespace kit::heif {

// The libheif functions the kit calls, each once by name.
#define KIT_HEIF_FUNCTIONS(X)                                                                      \
    X(heif_init)                                                                                   \
    X(heif_context_alloc)                                                                          \
    X(heif_context_free)                                                                           \
    X(heif_context_set_maximum_image_size_limit)                                                   \
    X(heif_context_set_max_decoding_threads)                                                       \
    X(heif_context_read_from_memory_without_copy)                                                  \
    X(heif_context_get_primary_image_handle)                                                       \
    X(heif_image_handle_release)                                                                   \
    X(heif_image_handle_get_width)                                                                 \
    X(heif_image_handle_get_height)                                                                \
    X(heif_image_handle_has_alpha_channel)                                                         \
    X(heif_image_handle_get_number_of_thumbnails)                                                  \
    X(heif_image_handle_get_list_of_thumbnail_IDs)                                                 \
    X(heif_image_handle_get_thumbnail)                                                             \
    X(heif_image_handle_get_list_of_metadata_block_IDs)                                            \
    X(heif_image_handle_get_metadata_size)                                                         \
    X(heif_image_handle_get_metadata)                                                              \
    X(heif_image_handle_get_color_profile_type)                                                    \
    X(heif_image_handle_get_raw_color_profile_size)                                                \
    X(heif_image_handle_get_raw_color_profile)                                                     \
    X(heif_decoding_options_alloc)                                                                 \
    X(heif_decoding_options_free)                                                                  \
    X(heif_decode_image)                                                                           \
    X(heif_image_release)                                                                          \
    X(heif_image_get_plane_readonly)                                                               \
    X(heif_image_get_width)                                                                        \
    X(heif_image_get_height)                                                                       \
    X(heif_image_get_bits_per_pixel_range)                                                         \
    X(heif_have_encoder_for_format)                                                                \
    X(heif_context_get_encoder_for_format)                                                         \
    X(heif_encoder_release)                                                                        \
    X(heif_encoder_set_lossy_quality)                                                              \
    X(heif_encoder_set_parameter)                                                                  \
    X(heif_encoding_options_alloc)                                                                 \
    X(heif_encoding_options_free)                                                                  \
    X(heif_image_create)                                                                           \
    X(heif_image_add_plane)                                                                        \
    X(heif_image_get_plane)                                                                        \
    X(heif_image_set_raw_color_profile)                                                            \
    X(heif_context_encode_image)                                                                   \
    X(heif_context_add_exif_metadata)                                                              \
    X(heif_context_add_XMP_metadata)                                                               \
    X(heif_context_write)

struct HeifLibrary {
#define KIT_HEIF_MEMBER(name) decltype(&::name) name = nullptr;
    KIT_HEIF_FUNCTIONS(KIT_HEIF_MEMBER)
#undef KIT_HEIF_MEMBER
};

// libheif, loaded and initialised on the first call, from any thread; null when it cannot be
// loaded, and then the kit reads and writes no HEIF file.
const HeifLibrary* LoadHeif();
// The message of a failure for want of libheif.
constexpr const char* kHeifMissing = "libheif 1 (libheif1) is not installed";

// The loaded library, for code that holds a libheif object (none exists before LoadHeif gave
// the library).
const HeifLibrary& Heif();

struct HeifDeleter {
    void operator()(heif_context* ctx) const { Heif().heif_context_free(ctx); }
    void operator()(heif_image_handle* handle) const { Heif().heif_image_handle_release(handle); }
    void operator()(heif_image* img) const { Heif().heif_image_release(img); }
    void operator()(heif_decoding_options* options) const {
        Heif().heif_decoding_options_free(options);
    }
    void operator()(heif_encoder* encoder) const { Heif().heif_encoder_release(encoder); }
    void operator()(heif_encoding_options* options) const {
        Heif().heif_encoding_options_free(options);
    }
};
template <typename T>
using HeifPtr = std::unique_ptr<T, HeifDeleter>;

// The kit's error code for a libheif error.
uint32_t HeifErrorCode(const heif_error& error);

struct HeifPrimary {
    HeifPtr<heif_context> context;
    HeifPtr<heif_image_handle> handle;
};

// Opens the file's primary picture; `bytes` must outlive the result. Returns IS3_ERR_OK or the
// error code (IS3_ERR_UNSUPPORTED when libheif cannot be loaded).
uint32_t OpenHeifPrimary(std::span<const uint8_t> bytes, HeifPrimary& primary);

} // namespace kit::heif
