/*
 * Builds the sequence as a chain of libvips operations, each reading the image that the one before
 * it produced, and returns false at the first step that reports an error. The intermediate images
 * belong to one holder on the stack, so every way out of the function releases them.
 */
#include "vips_sequence.h"

#include <vips/vips.h>

#include <algorithm>

namespace {

// Releases every image made along the way.
struct Images {
    // VipsHostSequence takes exactly ten slots: the source and nine results. Next does not check
    // the bound, so another step needs a larger array.
    VipsImage* all[10] = {};
    int count = 0;
    VipsImage** Next() { return &all[count++]; }
    ~Images() {
        for (int i = 0; i < count; ++i) {
            // Slots are handed out before the operations run, so those after a failed step are
            // still null.
            if (all[i] != nullptr)
                g_object_unref(all[i]);
        }
    }
};

} // namespace

bool VipsHostSequence(const std::string& in, const std::string& out) {
    Images images;
    VipsImage** image = images.Next();
    *image = vips_image_new_from_file(in.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    if (*image == nullptr)
        return false;
    // A 6000 x 4000 photo gives 1600 / 6000 = 0.267, hence about 1600 x 1067. A photo whose longer
    // side is under 1600 is enlarged.
    const double scale = 1600.0 / std::max((*image)->Xsize, (*image)->Ysize);
    VipsImage **resized = images.Next(), **blurred = images.Next(), **diff = images.Next(),
              **magnitude = images.Next(), **mask = images.Next(), **kept = images.Next(),
              **zero = images.Next(), **sum = images.Next(), **result = images.Next();
    // Unsharp mask as the image object's kit does it: add the difference from a Gaussian blur
    // where it is at least the threshold.
    if (vips_resize(*image, resized, scale, "kernel", VIPS_KERNEL_LANCZOS3, nullptr) ||
        vips_gaussblur(*resized, blurred, 1.0, nullptr) ||
        vips_subtract(*resized, *blurred, diff, nullptr) || vips_abs(*diff, magnitude, nullptr) ||
        vips_moreeq_const1(*magnitude, mask, 3.0, nullptr) ||
        vips_black(zero, (*resized)->Xsize, (*resized)->Ysize, "bands", 3, nullptr) ||
        vips_ifthenelse(*mask, *diff, *zero, kept, nullptr) ||
        vips_add(*resized, *kept, sum, nullptr) ||
        vips_cast(*sum, result, VIPS_FORMAT_UCHAR, nullptr))
        return false;
    // libvips computes pixels on demand, so most of the work happens during this save.
    return vips_jpegsave(*result, out.c_str(), "Q", 90, nullptr) == 0;
}
