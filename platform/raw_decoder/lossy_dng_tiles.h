// The tiles of a lossy DNG file (8-bit JPEG pictures of linear raw data), checked before LibRaw
// unpacks them. LibRaw 0.20's loader (lossy_dng_load_raw) turns libjpeg's errors into an
// exception, but one raised while a tile's header is read or its decoding starts leaves the
// loader without destroying its decompressor: some 40 KB lost for every damaged file, without
// bound in a host that browses many. A tile that libjpeg-turbo cannot decode whole and without a
// warning is refused here instead, so that LibRaw only ever unpacks tiles that decode cleanly.
#pragma once

#include "platform/raw_decoder/raw_processor.h"

#include <libraw/libraw_datastream.h>

namespace saraw {

// True when LibRaw is to unpack the file with its loader of lossy DNG tiles.
bool IsLossyDng(RawProcessor& raw);

// Null when each tile of the lossy DNG file that `raw` opened from `stream` decodes whole and
// without a warning through libjpeg-turbo; otherwise why not. Reads the stream, whose position
// LibRaw sets again before it reads.
const char* RefuseDamagedLossyTiles(RawProcessor& raw, LibRaw_abstract_datastream& stream);

} // namespace saraw
