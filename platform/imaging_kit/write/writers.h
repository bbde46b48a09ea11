// The writers behind the table of output formats (output_formats.cpp), for a destination, packed
// RGB rows of `width` * 3 bytes, and the options of a write.
#pragma once

#include "platform/imaging_kit/io/dest.h"

#include <cstdint>

namespace kit::write {

// `full_chroma`: 4:4:4 sampling, else 4:2:0.
int WriteJpeg(IS3Dest& dest, const uint8_t* rgb, uint32_t width, uint32_t height, int32_t quality,
              bool full_chroma);

// Lossy WebP with the destination's profile, EXIF and XMP data in their chunks.
int WriteWebp(IS3Dest& dest, const uint8_t* rgb, uint32_t width, uint32_t height, int32_t quality);

enum class HeifCodec { Hevc, Av1 };

// IS3_ERR_OK when libheif loads and has an encoder for `codec`; otherwise the error, with a
// message that names what is missing.
uint32_t HeifEncoderState(HeifCodec codec);

// A HEIF file of one picture coded by `codec`, with the destination's profile, EXIF and XMP data,
// and its orientation in the file's own rotation and mirror boxes.
int WriteHeif(IS3Dest& dest, const uint8_t* rgb, uint32_t width, uint32_t height, HeifCodec codec,
              int32_t quality, bool full_chroma);

} // namespace kit::write
