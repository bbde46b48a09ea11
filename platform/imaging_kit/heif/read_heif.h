// The HEIF reader's entries in the kit's format table, as readers.h describes a reader's.
#pragma once

#include "platform/imaging_kit/read/readers.h"

namespace kit::heif {

uint32_t ReadHeif(IS3Source& source, RgbImage& image);
uint32_t ReadHeifForSize(IS3Source& source, uint32_t longer_side, RgbImage& image,
                         read::FullSize& full);
uint32_t ReadHeifProfile(IS3Source& source, std::vector<uint8_t>& icc);

} // namespace kit::heif
