/*
 * Writes a canvas as a PNG file that appears under its final name only when complete. WritePng has
 * the canvas encoded in memory, writes the bytes to a temporary file beside the target, then puts
 * that file in the target's place. Each step passes its failure on as a text, and an empty string
 * means success.
 */
#include "png_file.h"

#include "files.h"
#include "terminal_text.h"

#include "platform/win32/file_ops.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <spng.h>
#include <unistd.h>

namespace orvo {

namespace {

struct SpngFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
// libspng allocates the encoded buffer with malloc, so it has to go back through free, not delete.
struct MallocFree {
    void operator()(void* p) const { std::free(p); }
};

// The PNG file's bytes, or null with `error` set.
std::unique_ptr<void, MallocFree> Encode(const Canvas& canvas, size_t& size, std::string& error) {
    const std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) {
        error = "out of memory";
        return nullptr;
    }
    spng_ihdr ihdr{};
    ihdr.width = static_cast<uint32_t>(canvas.width());
    ihdr.height = static_cast<uint32_t>(canvas.height());
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    int rc = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    // The first call that fails leaves its code in rc, which skips the calls after it and gives
    // the message below its reason.
    if (rc == 0)
        rc = spng_set_ihdr(ctx.get(), &ihdr);
    // SPNG_FMT_PNG means the pixels are already laid out as the header says, here three bytes each
    // with no row padding: a 2 x 2 canvas must supply 12 bytes.
    if (rc == 0)
        rc = spng_encode_image(ctx.get(), canvas.pixels().data(), canvas.pixels().size(),
                               SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    void* bytes = rc == 0 ? spng_get_png_buffer(ctx.get(), &size, &rc) : nullptr;
    if (bytes == nullptr)
        error = std::string("PNG encoding failed: ") + spng_strerror(rc);
    return std::unique_ptr<void, MallocFree>(bytes);
}

// Writes all bytes to a new file; "" or the reason. The file is removed again on failure.
std::string WriteNewFile(const std::string& path, const void* data, size_t size) {
    // O_EXCL refuses a path that already exists, so the unlink on failure can only remove a file
    // made by this call.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return "cannot create " + path + ": " + SystemReason(errno);
    const auto* p = static_cast<const char*>(data);
    std::string error;
    while (size > 0 && error.empty()) {
        const ssize_t n = ::write(fd, p, size);
        // An interrupted write moves neither p nor size, so the loop tries the same bytes again; a
        // short write advances by what was taken.
        if (n < 0 && errno != EINTR)
            error = "cannot write " + path + ": " + SystemReason(errno);
        else if (n > 0)
            p += n, size -= static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close. An earlier error is kept, as it is
    // nearer the cause.
    if (::close(fd) != 0 && error.empty())
        error = "cannot write " + path + ": " + SystemReason(errno);
    if (!error.empty())
        ::unlink(path.c_str());
    return error;
}

} // namespace

std::string WritePng(const std::string& path, const Canvas& canvas) {
    size_t size = 0;
    std::string error;
    const auto bytes = Encode(canvas, size, error);
    if (!bytes)
        return error;
    // Being in the target's folder keeps the replacement within one directory, and the process id
    // keeps two processes from sharing a temporary file.
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    if (error = WriteNewFile(temporary, bytes.get(), size); !error.empty())
        return error;
    try {
        platform::ReplaceFile(Wide(temporary), Wide(path));
    } catch (const std::exception& e) {
        ::unlink(temporary.c_str());
        return e.what();
    }
    return "";
}

} // namespace orvo
