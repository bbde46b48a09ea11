// _IS3ResizeImage: Lanczos-3 resampling between any two sizes, after an exact box reduction
// when the reduction is large.
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/pixels/box_reduce.h"
#include "platform/imaging_kit/pixels/picture_args.h"
#include "platform/imaging_kit/pixels/resample.h"

#include <new>

using namespace kit::pixels;

extern "C" int _IS3ResizeImage(const void* src, uint32_t src_width, uint32_t src_height,
                               uint32_t src_stride, void* dst, uint32_t dst_width,
                               uint32_t dst_height, uint32_t dst_stride, uint32_t pixel_size) {
    if (!kit::BeginCall())
        return 0;
    if (uint32_t e = CheckPicture(src, src_width, src_height, src_stride, pixel_size))
        return kit::Fail(e);
    if (uint32_t e = CheckPicture(dst, dst_width, dst_height, dst_stride, pixel_size))
        return kit::Fail(e);
    if (Overlap(src, PictureSpan(src_width, src_height, src_stride), dst,
                PictureSpan(dst_width, dst_height, dst_stride)))
        return kit::Fail(IS3_ERR_BAD_ARGUMENT);
    const auto* in = static_cast<const uint8_t*>(src);
    auto* out = static_cast<uint8_t*>(dst);
    try {
        const uint32_t kx = BoxFactor(src_width, dst_width);
        const uint32_t ky = BoxFactor(src_height, dst_height);
        if (kx > 1 || ky > 1) {
            // The reduced picture keeps the source's geometry: its pixel i covers source pixels
            // [i k, (i + 1) k), so the filter's scale is measured in boxes.
            const BoxReduced box = BoxReduce(in, src_width, src_height, src_stride, kx, ky);
            Resample(box.samples.data(), box.width, box.height, size_t{box.width} * 3, out,
                     dst_width, dst_height, dst_stride, double(src_width) / kx / dst_width,
                     double(src_height) / ky / dst_height);
        } else {
            Resample(in, src_width, src_height, src_stride, out, dst_width, dst_height, dst_stride,
                     double(src_width) / dst_width, double(src_height) / dst_height);
        }
    } catch (const std::bad_alloc&) {
        return kit::Fail(IS3_ERR_OUT_OF_MEMORY);
    }
    return 1;
}
