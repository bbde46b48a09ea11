// _SARAW_ReadPreview: the camera's embedded preview through LibRaw's thumbnail calls, which read
// the file's directories and the preview's own bytes and nothing of the raw data.
#include "platform/raw_decoder/decoder_state.h"
#include "platform/raw_decoder/open_stream.h"
#include "platform/raw_decoder/saraw.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace saraw {

namespace {

// LibRaw's flip codes (bit 4 transposes, then bit 2 mirrors the rows and bit 1 the columns) of
// the four turns, as quarter turns to the right; -1 for the mirrored orientations.
int QuarterTurns(int flip) {
    switch (flip) {
    case 0:
        return 0;
    case 6:
        return 1;
    case 3:
        return 2;
    case 5:
        return 3;
    default:
        return -1;
    }
}

bool Preview(const IS3SourceHooks& hooks, HISSRC source, uint32_t min_longer_side,
             SARAWPreview& out) {
    HookStream stream(hooks, source);
    // Declared after the stream, so that LibRaw lets go of it before it goes.
    auto raw = std::make_unique<RawProcessor>();
    raw->imgdata.params.max_raw_memory_mb = kMemoryCapMiB;
    FileFacts file;
    if (const int code = OpenStream(stream, *raw, file); code != LIBRAW_SUCCESS) {
        const Refusal refusal = LibRawRefusal(code, stream, file, false);
        SetLastError(refusal.code, refusal.why);
        return false;
    }
    if (const Refusal refusal = RefuseAfterOpen(*raw, file)) {
        SetLastError(refusal.code, refusal.why);
        return false;
    }
    // A camera's raw picture: whether it has a preview is no error.
    SetLastError(SARAW_ERR_OK, "");
    DecodedSize(*raw, true, out.half_width, out.half_height);
    DecodedSize(*raw, false, out.full_width, out.full_height);
    const int turns = QuarterTurns(raw->imgdata.sizes.flip);
    const libraw_thumbnail_t& thumb = raw->imgdata.thumbnail;
    // The header gives the preview's size and length: a small one is never read.
    if (turns < 0 || std::max<uint32_t>(thumb.twidth, thumb.theight) < min_longer_side ||
        thumb.tlength == 0 || thumb.tlength > static_cast<uint64_t>(file.size))
        return false;
    stream.reset_missing();
    if (raw->unpack_thumb() != LIBRAW_SUCCESS || stream.missing_bytes() != 0 ||
        thumb.thumb == nullptr)
        return false;

    const uint64_t pixels = uint64_t{thumb.twidth} * thumb.theight;
    if (thumb.tformat == LIBRAW_THUMBNAIL_JPEG) {
        out.format = SARAW_PREVIEW_JPEG;
    } else if (thumb.tformat == LIBRAW_THUMBNAIL_BITMAP && thumb.tcolors == 3 && pixels > 0 &&
               pixels * 3 == thumb.tlength) {
        out.format = SARAW_PREVIEW_RGB;
    } else {
        return false;
    }
    out.data = GlobalAlloc(GMEM_FIXED, thumb.tlength);
    if (out.data == nullptr)
        return false;
    std::memcpy(out.data, thumb.thumb, thumb.tlength);
    out.bytes = thumb.tlength;
    out.width = thumb.twidth;
    out.height = thumb.theight;
    out.quarter_turns = static_cast<uint32_t>(turns);
    return true;
}

} // namespace

} // namespace saraw

extern "C" int _SARAW_ReadPreview(HISSRC source, uint32_t min_longer_side, SARAWPreview* preview) {
    if (preview == nullptr)
        return 0;
    *preview = SARAWPreview{};
    IS3SourceHooks hooks;
    if (source == nullptr) {
        saraw::SetLastError(SARAW_ERR_BAD_ARGUMENT, "a null source");
        return 0;
    }
    if (!saraw::CurrentHooks(hooks)) {
        saraw::SetLastError(SARAW_ERR_NOT_READY, "the decoder is not initialised or has no hooks");
        return 0;
    }
    bool found = false;
    try {
        found = saraw::Preview(hooks, source, min_longer_side, *preview);
    } catch (...) {
        // Out of memory for the stream's window, or a budget of the stream that ran out where
        // LibRaw does not catch its own exceptions: no preview.
        found = false;
    }
    if (!found) {
        GlobalFree(preview->data);
        preview->data = nullptr;
    }
    return found ? 1 : 0;
}
