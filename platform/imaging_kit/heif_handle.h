// libheif's context, image handles, decoded images and options, released on every path; and
// the primary picture of a file in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <libheif/heif.h>

namespace kit {

struct HeifDeleter {
    void operator()(heif_context* ctx) const { heif_context_free(ctx); }
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
    void operator()(heif_image* img) const { heif_image_release(img); }
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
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
// error code.
uint32_t OpenHeifPrimary(std::span<const uint8_t> bytes, HeifPrimary& primary);

} // namespace kit
