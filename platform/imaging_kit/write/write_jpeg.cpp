// JPEG writer through TurboJPEG: baseline, 4:2:0 chroma sampling, the quality clamped to 1..100.
#include "platform/imaging_kit/io/dest.h"
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/rgb_image.h"
#include "platform/imaging_kit/turbojpeg_handle.h"

#include <algorithm>
#include <memory>
#include <new>

extern "C" int _IS3WriteJPG(HISDEST dest, const void* rgb, uint32_t width, uint32_t height,
                            int32_t quality, uint32_t bits_per_pixel, const ISDPIStruct_t* dpi,
                            uint32_t flags) {
    (void)dpi; // JFIF's density fields stay at "no unit, 1:1"; the image object passes none.
    if (!kit::BeginCall())
        return kit::FailWriting(dest, IS3_ERR_NOT_INITIALIZED);
    if (dest == nullptr || rgb == nullptr || bits_per_pixel != 24 || flags != 0)
        return kit::FailWriting(dest, IS3_ERR_BAD_ARGUMENT);
    // JPEG's frame header holds 16-bit sizes.
    if (width > 65535 || height > 65535 || kit::CheckPictureSize(width, height) != IS3_ERR_OK)
        return kit::FailWriting(dest, width == 0 || height == 0 ? IS3_ERR_BAD_ARGUMENT
                                                                : IS3_ERR_TOO_LARGE);
    kit::TjHandle handle(tjInitCompress());
    const unsigned long capacity =
        tjBufSize(static_cast<int>(width), static_cast<int>(height), TJSAMP_420);
    std::unique_ptr<unsigned char[]> buffer;
    if (handle && capacity != static_cast<unsigned long>(-1))
        buffer.reset(new (std::nothrow) unsigned char[capacity]);
    if (!buffer)
        return kit::FailWriting(dest, IS3_ERR_OUT_OF_MEMORY);
    unsigned char* out = buffer.get();
    unsigned long size = capacity;
    // NOREALLOC: the buffer is large enough for any picture by tjBufSize.
    if (tjCompress2(handle.get(), static_cast<const unsigned char*>(rgb), static_cast<int>(width),
                    0, static_cast<int>(height), TJPF_RGB, &out, &size, TJSAMP_420,
                    std::clamp(quality, 1, 100), TJFLAG_NOREALLOC) != 0) {
        kit::NoteMessage(tjGetErrorStr2(handle.get()));
        return kit::FailWriting(dest, IS3_ERR_BAD_ARGUMENT);
    }
    if (!dest->Write(out, size))
        return kit::FailWriting(dest, IS3_ERR_WRITE);
    return 1;
}
