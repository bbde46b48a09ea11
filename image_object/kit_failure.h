// The reason of a failed kit call as COVImage reports it (internal to the library).
#pragma once

#include "image_object/COVImage.h"

namespace orvo {

// What the kit says of its last failure, whose code the caller fetched: to be taken before the
// next kit call clears it.
COVFailure KitFailure(uint32_t KitError);

// What the RAW decoder says of the calling thread's last decoding or preview read that took no
// picture: its reason as the kit's code nearest to it, and the decoder's or LibRaw's words.
COVFailure RawFailure();

} // namespace orvo
