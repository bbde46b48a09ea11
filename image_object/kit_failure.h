// The reason of a failed kit call as COVImage reports it (internal to the library).
#pragma once

#include "image_object/COVImage.h"

namespace orvo {

// What the kit says of its last failure, whose code the caller fetched: to be taken before the
// next kit call clears it.
COVFailure KitFailure(uint32_t KitError);

} // namespace orvo
