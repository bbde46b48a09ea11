// The size of the frames coded inside a HEIF file, compared with the sizes its items declare,
// before any codec sees the stream. libheif hands an item's stream to the HEVC or AV1 decoder
// without comparing the frame size that the stream's own headers give with the item's 'ispe',
// and the decoder allocates for the frame: a file of a few hundred bytes that declares 64 x 64
// can cost gigabytes and seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace kit::heif {

struct CodedSize {
    uint64_t width = 0;
    uint64_t height = 0;
};

// The picture size of an HEVC sequence parameter set NAL unit (ITU-T H.265 7.3.2.2), from its
// two-byte NAL unit header on, emulation prevention bytes included; none when it is cut short
// or breaks the syntax.
std::optional<CodedSize> HevcSpsSize(std::span<const uint8_t> nal);

// The largest frame size of an AV1 sequence header OBU's payload (AV1 5.5); none when it is
// cut short or breaks the syntax.
std::optional<CodedSize> Av1SequenceHeaderSize(std::span<const uint8_t> payload);

// IS3_ERR_OK when every coded frame that decoding the picture of item `item` (0: the file's
// primary picture) and its alpha plane would decode fits its item's declared size, and the
// frames stay within the pixel limit; otherwise the error code. `file` is a HEIF file that
// libheif has opened.
//
// A coded side may exceed the declared side by what rounding it up to a multiple of 128 adds,
// plus 128 more: coding blocks are at most 64 (HEVC) or 128 (AV1) samples, and encoders pad to
// them at most. The declared size is taken in either orientation, for writers that give it
// after the rotation. An item without 'ispe' may code up to `max_pixels`; the coded frames of
// one picture together (a grid's tiles) up to twice `max_pixels`. Grid and overlay canvases
// follow the same rule as coded frames.
uint32_t CheckHeifCodedSizes(std::span<const uint8_t> file, uint64_t max_pixels, uint32_t item = 0);

} // namespace kit::heif
