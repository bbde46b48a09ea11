/*
 * Opens a camera file in LibRaw through a HookStream, works out the size of the decoded picture
 * and turns LibRaw's error codes into the decoder's own. OpenStream comes first: it records the
 * file's size and first four bytes, which LibRawRefusal consults before it looks at the code.
 */
#include "platform/raw_decoder/open_stream.h"

#include "platform/raw_decoder/saraw.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace saraw {

int OpenStream(HookStream& stream, RawProcessor& raw, FileFacts& file) {
    file.size = stream.size();
    // The rewind lets LibRaw parse from the first byte; a file shorter than four bytes stops here.
    if (!stream.valid() || file.size <= 0 || stream.read(file.magic, 1, 4) != 4 ||
        stream.seek(0, SEEK_SET) != 0)
        return LIBRAW_IO_ERROR;
    // The guards must be in place before open_datastream, which reads the names while parsing.
    // These four fill all the slots guard_name has; a fifth would be silently ignored.
    for (char* name : {raw.imgdata.idata.make, raw.imgdata.idata.model, raw.imgdata.idata.software,
                       raw.imgdata.color.model2})
        stream.guard_name(name, sizeof raw.imgdata.idata.model);
    return raw.open_datastream(&stream);
}

void DecodedSize(const RawProcessor& raw, bool half_size, uint32_t& width, uint32_t& height) {
    const libraw_image_sizes_t& s = raw.imgdata.sizes;
    // Halving applies only when `filters` is nonzero, and odd sizes round up: 4001 becomes (4001 +
    // 1) >> 1 = 2001.
    const unsigned shrink = half_size && raw.imgdata.idata.filters ? 1 : 0;
    width = (s.width + shrink) >> shrink;
    height = (s.height + shrink) >> shrink;
    // Bit 4 of flip marks a swap of axes: 5 and 6 are quarter turns, while 3 is a half turn and
    // keeps the sides.
    if (s.flip & 4)
        std::swap(width, height);
}

Refusal LibRawRefusal(int code, const HookStream& stream, const FileFacts& file, bool opened) {
    // X3F files start with "FOVb"; this build of LibRaw has no decoder for them.
    if (std::memcmp(file.magic, "FOVb", 4) == 0)
        return {SARAW_ERR_NO_X3F_DECODER, "an X3F file: this LibRaw has no X3F decoder"};
    // Tested ahead of the code, since the stream hands LibRaw zeros for bytes it could not get and
    // the resulting code may blame the contents.
    if (stream.read_failed())
        return {SARAW_ERR_READ, "the file could not be read"};
    if (file.size <= 0)
        return {SARAW_ERR_DAMAGED, "the file is empty"};
    switch (code) {
    case LIBRAW_FILE_UNSUPPORTED:
    case LIBRAW_NOT_IMPLEMENTED:
        return {SARAW_ERR_UNSUPPORTED, libraw_strerror(code)};
    case LIBRAW_UNSUFFICIENT_MEMORY:
    case LIBRAW_MEMPOOL_OVERFLOW:
        return {SARAW_ERR_OUT_OF_MEMORY, libraw_strerror(code)};
    case LIBRAW_TOO_BIG:
        return {SARAW_ERR_TOO_LARGE, libraw_strerror(code)};
    case LIBRAW_IO_ERROR:
        // LibRaw reads past the end of a short file while it looks for a camera's header.
        return {SARAW_ERR_DAMAGED,
                opened ? "the image data ends before the picture does, or is damaged"
                       : "the file ends before its header does: a cut file, or no camera RAW file"};
    default:
        return {SARAW_ERR_DAMAGED, libraw_strerror(code)};
    }
}

} // namespace saraw
