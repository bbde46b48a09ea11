// Opening a file in LibRaw through the hooks, the same way for a decoding and for a preview, and
// the sizes its header promises.
#pragma once

#include "platform/raw_decoder/hook_stream.h"
#include "platform/raw_decoder/raw_checks.h"
#include "platform/raw_decoder/raw_processor.h"

namespace saraw {

// Reads the file's first bytes into `file` and opens it in `raw`, whose parameters are set,
// with LibRaw's camera names guarded; true when LibRaw opened it. Whether it is a camera's raw
// picture is for RefuseAfterOpen to say.
bool OpenStream(HookStream& stream, RawProcessor& raw, FileFacts& file);

// The size of a decoding of the opened file as its header tells it: halved for a mosaic at half
// size, turned by the orientation. Stretching of pixels that are not square comes later.
void DecodedSize(const RawProcessor& raw, bool half_size, uint32_t& width, uint32_t& height);

} // namespace saraw
