/*
 * Opens libtiff over a kit source or destination through client callbacks. The object's address is
 * the client handle that each callback casts back, so it must outlive the returned TiffHandle;
 * closing the handle leaves the object open. Both openers share one set of options, which caps
 * single allocations and routes messages. The position lives in the source or destination, not
 * here.
 */
#include "platform/imaging_kit/libs/tiff_handle.h"

#include "platform/imaging_kit/kit_state.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace kit::libs {

namespace {

// No single buffer libtiff allocates may pass this: strips, tiles and tag arrays of a damaged
// file declare any size.
constexpr tmsize_t kMaxSingleAllocation = tmsize_t{1} << 30;

// Handled: nothing reaches standard error. An error's text is kept as the failure's message.
int KeepError(TIFF*, void*, const char* module, const char* format, va_list args) {
    // Longer text is cut to 199 characters and the whole message to 255; both stay terminated.
    char text[200];
    std::vsnprintf(text, sizeof text, format, args);
    char message[256];
    std::snprintf(message, sizeof message, "libtiff: %s: %s", module != nullptr ? module : "",
                  text);
    NoteMessage(message);
    return 1;
}
// Warnings are dropped rather than noted, so they are not taken for the reason of a failure.
int Quiet(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// Null when libtiff cannot allocate the options, which both openers turn into a null handle. The
// options are needed only during the open call, so they are freed when the opener returns.
std::unique_ptr<TIFFOpenOptions, OptionsDeleter> Options() {
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (options) {
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxSingleAllocation);
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepError, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Quiet, nullptr);
    }
    return options;
}

tsize_t SourceRead(thandle_t h, tdata_t buffer, tsize_t size) {
    return static_cast<tsize_t>(
        static_cast<IS3Source*>(h)->Read(buffer, static_cast<size_t>(size)));
}
tsize_t NoWrite(thandle_t, tdata_t, tsize_t) {
    return 0;
}
toff_t SourceSeek(thandle_t h, toff_t offset, int whence) {
    auto* source = static_cast<IS3Source*>(h);
    int64_t base = whence == SEEK_CUR ? source->Tell() : whence == SEEK_END ? source->Size() : 0;
    int64_t target;
    // The offset is unsigned, so a negative one arrives as a value above INT64_MAX; it is refused
    // before the cast could make it negative again. The sum is checked as well, since base plus
    // offset can overflow.
    if (offset > static_cast<toff_t>(INT64_MAX) ||
        __builtin_add_overflow(base, static_cast<int64_t>(offset), &target) ||
        !source->Seek(target))
        return static_cast<toff_t>(-1);
    return static_cast<toff_t>(target);
}
toff_t SourceSize(thandle_t h) {
    return static_cast<toff_t>(static_cast<IS3Source*>(h)->Size());
}

tsize_t DestRead(thandle_t h, tdata_t buffer, tsize_t size) {
    auto* dest = static_cast<IS3Dest*>(h);
    // ReadAt takes its position as an argument, so the position is then advanced by the count
    // actually read, as libtiff expects of a read. The writer needs reads too, because libtiff
    // reads back directories it has written in order to link them.
    const size_t n = dest->ReadAt(buffer, static_cast<size_t>(size), dest->Tell());
    dest->Seek(dest->Tell() + n);
    return static_cast<tsize_t>(n);
}
tsize_t DestWrite(thandle_t h, tdata_t buffer, tsize_t size) {
    // The destination reports only success or failure, so the result is the full size or -1, not a
    // partial count.
    return static_cast<IS3Dest*>(h)->Write(buffer, static_cast<size_t>(size)) ? size : -1;
}
toff_t DestSeek(thandle_t h, toff_t offset, int whence) {
    auto* dest = static_cast<IS3Dest*>(h);
    const uint64_t base = whence == SEEK_CUR ? dest->Tell() : whence == SEEK_END ? dest->Size() : 0;
    if (!dest->Seek(base + offset))
        return static_cast<toff_t>(-1);
    return base + offset;
}
toff_t DestSize(thandle_t h) {
    return static_cast<IS3Dest*>(h)->Size();
}

int NoClose(thandle_t) {
    return 0;
}
// Zero tells libtiff that no mapping was made, so it falls back to the read callback.
int NoMap(thandle_t, tdata_t*, toff_t*) {
    return 0;
}
void NoUnmap(thandle_t, tdata_t, toff_t) {}

} // namespace

TiffHandle OpenTiffReader(IS3Source& source) {
    auto options = Options();
    if (!options)
        return nullptr;
    // "m": no memory mapping; the kit's source is read through its functions.
    return TiffHandle(TIFFClientOpenExt("source", "rm", &source, SourceRead, NoWrite, SourceSeek,
                                        NoClose, SourceSize, NoMap, NoUnmap, options.get()));
}

TiffHandle OpenTiffWriter(IS3Dest& dest) {
    auto options = Options();
    if (!options)
        return nullptr;
    return TiffHandle(TIFFClientOpenExt("dest", "wm", &dest, DestRead, DestWrite, DestSeek, NoClose,
                                        DestSize, NoMap, NoUnmap, options.get()));
}

} // namespace kit::libs
