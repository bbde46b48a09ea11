// The imaging kit's use for one file or one chart: initialised by the constructor, shut down on
// every way out, a thrown error too.
#pragma once

#include <orvo/image_object/imaging_kit.h>

namespace orvo {

class KitUse {
public:
    KitUse() { _IS3Initialize(); }
    ~KitUse() { _IS3Exit(); }
    KitUse(const KitUse&) = delete;
    KitUse& operator=(const KitUse&) = delete;
};

} // namespace orvo
