// One reader per format (HEIF's, in heif/read_heif.h, alike). Each reads `source` from its start
// into `image` and returns IS3_ERR_OK or the error code; a reader checks the picture's size
// (rgb_image.h) before it allocates pixel memory.
#pragma once

#include "platform/imaging_kit/io/source.h"
#include "platform/imaging_kit/rgb_image.h"

#include <vector>

namespace kit::read {

uint32_t ReadJpeg(IS3Source& source, RgbImage& image);
uint32_t ReadPng(IS3Source& source, RgbImage& image);
uint32_t ReadTiff(IS3Source& source, RgbImage& image);
uint32_t ReadBmp(IS3Source& source, RgbImage& image);
uint32_t ReadGif(IS3Source& source, RgbImage& image);
uint32_t ReadWebp(IS3Source& source, RgbImage& image);
uint32_t ReadPsd(IS3Source& source, RgbImage& image);

// The size of the picture that a reduced read shows.
struct FullSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// Readers that can give a smaller picture for a wanted longer side, as
// _IS3ReadImageToRGBForSize says; `full` receives the size the result shows.
uint32_t ReadJpegForSize(IS3Source& source, uint32_t longer_side, RgbImage& image, FullSize& full);

// The embedded colour profile (ICC) of a file, read without decoding its pixels: IS3_ERR_OK with
// `icc` empty when the file has none.
uint32_t ReadJpegProfile(IS3Source& source, std::vector<uint8_t>& icc);
uint32_t ReadPngProfile(IS3Source& source, std::vector<uint8_t>& icc);
uint32_t ReadTiffProfile(IS3Source& source, std::vector<uint8_t>& icc);
uint32_t ReadWebpProfile(IS3Source& source, std::vector<uint8_t>& icc);
uint32_t ReadPsdProfile(IS3Source& source, std::vector<uint8_t>& icc);

} // namespace kit::read
