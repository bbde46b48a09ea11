// WebP writer through libwebp: a lossy picture (VP8, 4:2:0), with the profile, EXIF and XMP data
// in their own chunks of an extended file (ICCP, EXIF, "XMP "), which libwebp's muxer orders and
// flags in the VP8X header.
#include "platform/imaging_kit/write/writers.h"

#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/libs/webp_handle.h"
#include "platform/imaging_kit/metadata/embed_metadata.h"
#include "platform/imaging_kit/rgb_image.h"

#include <algorithm>
#include <new>

namespace {

// The VP8 frame header holds 14-bit sizes.
constexpr uint32_t kMaxSide = 16383;

// Sets one metadata chunk, treating empty data as success so that the chain of calls in WriteWebp
// passes over a profile, EXIF or XMP block the picture lacks.
bool SetChunk(WebPMux* mux, const char* fourcc, const uint8_t* bytes, size_t size) {
    if (size == 0)
        return true;
    const WebPData data{bytes, size};
    // The final 0 tells the muxer not to copy: it keeps pointing at the caller's bytes, which must
    // stay unchanged until WebPMuxAssemble has run.
    return WebPMuxSetChunk(mux, fourcc, &data, 0) == WEBP_MUX_OK;
}

} // namespace

namespace kit::write {

int WriteWebp(IS3Dest& dest, const uint8_t* rgb, uint32_t width, uint32_t height, int32_t quality) {
    if (width == 0 || height == 0)
        return io::FailWriting(&dest, IS3_ERR_BAD_ARGUMENT);
    // The side limit also keeps the int conversions below in range: the widest row takes 16383 * 3
    // = 49149 bytes.
    if (width > kMaxSide || height > kMaxSide || CheckPictureSize(width, height) != IS3_ERR_OK)
        return io::FailWriting(&dest, IS3_ERR_TOO_LARGE);
    uint8_t* out = nullptr;
    // A quality outside 1 to 100 is pulled to the nearer end, so 0 encodes as 1. The encoder
    // reports failure by returning size 0.
    const size_t size = WebPEncodeRGB(rgb, static_cast<int>(width), static_cast<int>(height),
                                      static_cast<int>(width * 3),
                                      static_cast<float>(std::clamp(quality, 1, 100)), &out);
    const libs::WebpBytes encoded(out);
    if (size == 0)
        return io::FailWriting(&dest, IS3_ERR_OUT_OF_MEMORY);
    metadata::ContainerMetadata carried;
    if (const uint32_t error =
            metadata::MetadataForContainer(dest, width, height, dest.orientation, carried))
        return io::FailWriting(&dest, error);
    // With no metadata to carry, the encoder's output is already a complete WebP file and goes out
    // without the muxer.
    if (dest.icc.empty() && carried.exif.empty() && carried.xmp.empty())
        return dest.Write(out, size) ? 1 : Fail(IS3_ERR_WRITE);
    // This too is handed over uncopied, so `encoded` has to outlive the assembly.
    const WebPData bitstream{out, size};
    const libs::WebpMux mux(WebPMuxCreate(&bitstream, 0));
    // Starts out empty because the failure branch clears it even when a chunk was refused and
    // nothing had been assembled.
    WebPData assembled{};
    if (!mux || !SetChunk(mux.get(), "ICCP", dest.icc.data(), dest.icc.size()) ||
        !SetChunk(mux.get(), "EXIF", carried.exif.data(), carried.exif.size()) ||
        !SetChunk(mux.get(), "XMP ", reinterpret_cast<const uint8_t*>(carried.xmp.data()),
                  carried.xmp.size()) ||
        WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) {
        WebPDataClear(&assembled);
        return io::FailWriting(&dest, IS3_ERR_OUT_OF_MEMORY);
    }
    const bool written = dest.Write(assembled.bytes, assembled.size);
    // The assembled file is a separate allocation that the caller must release, so the result of
    // the write is kept first and both outcomes pass through here.
    WebPDataClear(&assembled);
    return written ? 1 : Fail(IS3_ERR_WRITE);
}

} // namespace kit::write
