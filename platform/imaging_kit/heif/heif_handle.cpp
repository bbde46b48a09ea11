#include "platform/imaging_kit/heif/heif_handle.h"
#include "platform/imaging_kit/kit_state.h"

#include "platform/imaging_kit/isource.h"

#include <dlfcn.h>
#include <string>

namespace kit::heif {

namespace {

// Null unless the library and every function are found; the library stays loaded for the
// process's life, as linked libraries do.
const HeifLibrary* Open() {
    // The run-time name of the library whose header the kit is built with.
    const std::string soname = "libheif.so." + std::to_string(LIBHEIF_NUMERIC_VERSION >> 24);
    void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    static HeifLibrary library;
    bool complete = true;
#define KIT_HEIF_LOAD(name)                                                                        \
    library.name = reinterpret_cast<decltype(library.name)>(::dlsym(handle, #name));               \
    complete = complete && library.name != nullptr;
    KIT_HEIF_FUNCTIONS(KIT_HEIF_LOAD)
#undef KIT_HEIF_LOAD
    if (!complete)
        return nullptr;
    // Loads the decoder plugins, once, before two threads could race.
    library.heif_init(nullptr);
    return &library;
}

} // namespace

const HeifLibrary* LoadHeif() {
    static const HeifLibrary* const library = Open();
    return library;
}

const HeifLibrary& Heif() {
    return *LoadHeif();
}

uint32_t HeifErrorCode(const heif_error& error) {
    if (error.code != heif_error_Ok)
        kit::NoteMessage(error.message);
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
    const HeifLibrary* heif = LoadHeif();
    if (heif == nullptr) {
        kit::NoteMessage(kHeifMissing);
        return IS3_ERR_UNSUPPORTED;
    }
    primary.context.reset(heif->heif_context_alloc());
    if (!primary.context)
        return IS3_ERR_OUT_OF_MEMORY;
    // libheif's own cap on each side, beside the kit's pixel limit that the reader checks.
    heif->heif_context_set_maximum_image_size_limit(primary.context.get(), 65535);
    heif->heif_context_set_max_decoding_threads(primary.context.get(), 0);
    if (const uint32_t e = HeifErrorCode(heif->heif_context_read_from_memory_without_copy(
            primary.context.get(), bytes.data(), bytes.size(), nullptr)))
        return e;
    heif_image_handle* handle = nullptr;
    const uint32_t e =
        HeifErrorCode(heif->heif_context_get_primary_image_handle(primary.context.get(), &handle));
    primary.handle.reset(handle);
    return e;
}

} // namespace kit::heif
