// libspng's decoder and encoder contexts, freed on every path.
#pragma once

#include <memory>

#include <spng.h>

namespace kit::libs {

struct SpngDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngDeleter>;

} // namespace kit::libs
