// One reader per format. Each reads `source` from its start into `image` and returns
// IS3_ERR_OK or the error code; a reader checks the picture's size (rgb_image.h) before it
// allocates pixel memory.
#pragma once

#include "platform/imaging_kit/io/source.h"
#include "platform/imaging_kit/rgb_image.h"

namespace kit {

uint32_t ReadJpeg(IS3Source& source, RgbImage& image);
uint32_t ReadPng(IS3Source& source, RgbImage& image);
uint32_t ReadTiff(IS3Source& source, RgbImage& image);
uint32_t ReadBmp(IS3Source& source, RgbImage& image);
uint32_t ReadGif(IS3Source& source, RgbImage& image);
uint32_t ReadWebp(IS3Source& source, RgbImage& image);
uint32_t ReadHeif(IS3Source& source, RgbImage& image);
uint32_t ReadPsd(IS3Source& source, RgbImage& image);

} // namespace kit
