#include "platform/imaging_kit/heif_handle.h"

#include "platform/imaging_kit/isource.h"

#include <mutex>

namespace kit {

uint32_t HeifErrorCode(const heif_error& error) {
    switch (error.code) {
    case heif_error_Ok:
        return IS3_ERR_OK;
    case heif_error_Memory_allocation_error:
        return IS3_ERR_OUT_OF_MEMORY;
    case heif_error_Unsupported_feature:
    case heif_error_Unsupported_filetype:
    case heif_error_Decoder_plugin_error:
        return IS3_ERR_UNSUPPORTED;
    default:
        return IS3_ERR_BAD_DATA;
    }
}

uint32_t OpenHeifPrimary(std::span<const uint8_t> bytes, HeifPrimary& primary) {
    // libheif loads its decoder plugins on first use; once, before two threads could race.
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
    primary.context.reset(heif_context_alloc());
    if (!primary.context)
        return IS3_ERR_OUT_OF_MEMORY;
    // libheif's own cap on each side, beside the kit's pixel limit that the reader checks.
    heif_context_set_maximum_image_size_limit(primary.context.get(), 65535);
    heif_context_set_max_decoding_threads(primary.context.get(), 0);
    if (const uint32_t e = HeifErrorCode(heif_context_read_from_memory_without_copy(
            primary.context.get(), bytes.data(), bytes.size(), nullptr)))
        return e;
    heif_image_handle* handle = nullptr;
    const uint32_t e =
        HeifErrorCode(heif_context_get_primary_image_handle(primary.context.get(), &handle));
    primary.handle.reset(handle);
    return e;
}

} // namespace kit
