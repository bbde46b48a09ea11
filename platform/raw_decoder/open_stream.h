// Opening a file in LibRaw through the hooks, the same way for a decoding and for a preview, and
// the sizes its header promises.
#pragma once

#include "platform/raw_decoder/hook_stream.h"
#include "platform/raw_decoder/raw_checks.h"
#include "platform/raw_decoder/raw_processor.h"

namespace saraw {

// Reads the file's first bytes into `file` and opens it in `raw`, whose parameters are set,
// with LibRaw's camera names guarded; LibRaw's code: LIBRAW_SUCCESS when it opened it, and
// LIBRAW_IO_ERROR when the first bytes cannot be read. Whether it is a camera's raw picture is
// for RefuseAfterOpen to say.
int OpenStream(HookStream& stream, RawProcessor& raw, FileFacts& file);

// The size of a decoding of the opened file as its header tells it: halved for a mosaic at half
// size, turned by the orientation. Stretching of pixels that are not square comes later.
void DecodedSize(const RawProcessor& raw, bool half_size, uint32_t& width, uint32_t& height);

// Why LibRaw gave up with `code` on the file of `stream`, while opening it or (`opened`) after:
// its own reason, or the decoder's where it knows better (LibRaw's I/O error is also a read past
// the end of cut data, which the stream tells from a source that failed; an X3F file has no
// decoder in this build of LibRaw).
Refusal LibRawRefusal(int code, const HookStream& stream, const FileFacts& file, bool opened);

} // namespace saraw
