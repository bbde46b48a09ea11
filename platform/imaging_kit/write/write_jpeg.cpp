// JPEG writer through TurboJPEG: baseline, 4:2:0 or 4:4:4 chroma sampling, the quality clamped
// to 1..100.
#include "platform/imaging_kit/write/writers.h"

#include "platform/imaging_kit/io/dest.h"
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/libs/turbojpeg_handle.h"
#include "platform/imaging_kit/lossless/jpeg_layout.h"
#include "platform/imaging_kit/rgb_image.h"

#include "platform/imaging_kit/metadata/embed_metadata.h"

#include <algorithm>
#include <memory>
#include <new>
#include <span>
#include <vector>

namespace {

// ICC.1 Annex B.4: a profile goes in APP2 markers of at most 65519 bytes each, after the
// identifier "ICC_PROFILE\0", the marker's sequence number and the count of markers.
constexpr size_t kIccChunk = 65519;
// The sequence number and the count are one byte each, and numbering starts at 1.
constexpr size_t kMaxIccMarkers = 255;

// Splits the profile over as many markers as it needs and stops at the first failed write. A
// profile of 70000 bytes gives two markers, with 65519 and 4481 bytes. The caller must have held
// the profile to kMaxIccMarkers chunks, or the one-byte count would wrap.
bool WriteIccMarkers(IS3Dest& dest, const std::vector<uint8_t>& icc) {
    const size_t count = (icc.size() + kIccChunk - 1) / kIccChunk;
    for (size_t i = 0; i < count; ++i) {
        const size_t bytes = std::min(kIccChunk, icc.size() - i * kIccChunk);
        // The length field counts itself (2), the identifier with its zero (12) and the two
        // numbering bytes, but not the FF E2 before it. A full chunk gives 65535, the most that 16
        // bits hold; 4481 bytes give 4497, stored as 11 91.
        const size_t length = 2 + 12 + 2 + bytes;
        const uint8_t head[] = {0xFF,
                                0xE2,
                                static_cast<uint8_t>(length >> 8),
                                static_cast<uint8_t>(length),
                                'I',
                                'C',
                                'C',
                                '_',
                                'P',
                                'R',
                                'O',
                                'F',
                                'I',
                                'L',
                                'E',
                                0,
                                static_cast<uint8_t>(i + 1),
                                static_cast<uint8_t>(count)};
        if (!dest.Write(head, sizeof(head)) || !dest.Write(icc.data() + i * kIccChunk, bytes))
            return false;
    }
    return true;
}

// The encoded file, with the destination's profile after the start-of-image marker and the
// JFIF segment that TurboJPEG writes first.
bool WriteJpegFile(IS3Dest& dest, std::span<const uint8_t> jpeg, const std::vector<uint8_t>& icc) {
    if (icc.empty())
        return dest.Write(jpeg.data(), jpeg.size());
    // Splits the finished stream in two, so the profile goes in without encoding again.
    const size_t head = kit::lossless::HeaderInsertionPoint(jpeg);
    return dest.Write(jpeg.data(), head) && WriteIccMarkers(dest, icc) &&
           dest.Write(jpeg.data() + head, jpeg.size() - head);
}

} // namespace

namespace kit::write {

// Compresses the whole picture into memory before anything goes to the destination, so a failed
// compression leaves no partial JPEG behind. Returns 1, or the result of FailWriting.
int WriteJpeg(IS3Dest& dest, const uint8_t* rgb, uint32_t width, uint32_t height, int32_t quality,
              bool full_chroma) {
    // JPEG's frame header holds 16-bit sizes.
    if (width > 65535 || height > 65535 || kit::CheckPictureSize(width, height) != IS3_ERR_OK)
        return kit::io::FailWriting(&dest, width == 0 || height == 0 ? IS3_ERR_BAD_ARGUMENT
                                                                     : IS3_ERR_TOO_LARGE);
    // Checked before compressing, since WriteIccMarkers relies on it; the limit comes to
    // 16,707,345 bytes.
    if (dest.icc.size() > kIccChunk * kMaxIccMarkers)
        return kit::io::FailWriting(&dest, IS3_ERR_TOO_LARGE);
    const int sampling = full_chroma ? TJSAMP_444 : TJSAMP_420;
    kit::libs::TjHandle handle(tjInitCompress());
    // Must use the same sampling as the compression below, because 4:4:4 needs a larger bound than
    // 4:2:0.
    const unsigned long capacity =
        tjBufSize(static_cast<int>(width), static_cast<int>(height), sampling);
    std::unique_ptr<unsigned char[]> buffer;
    // A missing handle, a tjBufSize error (-1) and a failed allocation all leave the buffer null,
    // and the check below reports each as out of memory.
    if (handle && capacity != static_cast<unsigned long>(-1))
        buffer.reset(new (std::nothrow) unsigned char[capacity]);
    if (!buffer)
        return kit::io::FailWriting(&dest, IS3_ERR_OUT_OF_MEMORY);
    unsigned char* out = buffer.get();
    // Holds the buffer's capacity going in and the compressed length coming out.
    unsigned long size = capacity;
    // NOREALLOC: the buffer is large enough for any picture by tjBufSize.
    if (tjCompress2(handle.get(), rgb, static_cast<int>(width), 0, static_cast<int>(height),
                    TJPF_RGB, &out, &size, sampling, std::clamp(quality, 1, 100),
                    TJFLAG_NOREALLOC) != 0) {
        // The message is read from the handle, so this has to happen while the handle is still
        // alive.
        kit::NoteMessage(tjGetErrorStr2(handle.get()));
        return kit::io::FailWriting(&dest, IS3_ERR_BAD_ARGUMENT);
    }
    const std::span<const uint8_t> jpeg(out, size);
    // The bytes and any write failure go to the `to` that the callback receives, while the profile
    // is taken from the caller's `dest`.
    return kit::metadata::EncodeWithMetadata(dest, width, height, [&](IS3Dest& to) {
        return WriteJpegFile(to, jpeg, dest.icc) ? 1 : kit::io::FailWriting(&to, IS3_ERR_WRITE);
    });
}

} // namespace kit::write

// Takes only packed 24-bit rows and writes 4:2:0 chroma. Quality is clamped rather than refused: 0
// becomes 1 here, whereas _IS3WriteImage reads 0 as its default of 90.
extern "C" int _IS3WriteJPG(HISDEST dest, const void* rgb, uint32_t width, uint32_t height,
                            int32_t quality, uint32_t bits_per_pixel, const ISDPIStruct_t* dpi,
                            uint32_t flags) {
    (void)dpi; // JFIF's density fields stay at "no unit, 1:1"; the image object passes none.
    if (!kit::BeginCall())
        return kit::io::FailWriting(dest, IS3_ERR_NOT_INITIALIZED);
    if (dest == nullptr || rgb == nullptr || bits_per_pixel != 24 || flags != 0)
        return kit::io::FailWriting(dest, IS3_ERR_BAD_ARGUMENT);
    return kit::write::WriteJpeg(*dest, static_cast<const uint8_t*>(rgb), width, height, quality,
                                 false);
}
