/*
 * Probes the stream's first bytes, rewinds it and lets LibRaw parse the header, whose sizes
 * DecodedSize then reads, so OpenStream must succeed first.
 */
#include "platform/raw_decoder/open_stream.h"

#include <cstdio>
#include <utility>

namespace saraw {

bool OpenStream(HookStream& stream, RawProcessor& raw, FileFacts& file) {
    file.size = stream.size();
    if (!stream.valid() || file.size <= 0 || stream.read(file.magic, 1, 4) != 4 ||
        stream.seek(0, SEEK_SET) != 0)
        return false;
    // Registered before the open, because a read only cuts names in fields that are already
    // guarded.
    for (char* name : {raw.imgdata.idata.make, raw.imgdata.idata.model, raw.imgdata.idata.software,
                       raw.imgdata.color.model2})
        stream.guard_name(name, sizeof raw.imgdata.idata.model);
    return raw.open_datastream(&stream) == LIBRAW_SUCCESS;
}

void DecodedSize(const RawProcessor& raw, bool half_size, uint32_t& width, uint32_t& height) {
    const libraw_image_sizes_t& s = raw.imgdata.sizes;
    // Halving rounds up, so 4001 columns become 2001; with filters at zero the size stays full.
    const unsigned shrink = half_size && raw.imgdata.idata.filters ? 1 : 0;
    width = (s.width + shrink) >> shrink;
    height = (s.height + shrink) >> shrink;
    if (s.flip & 4)
        std::swap(width, height);
}

} // namespace saraw
