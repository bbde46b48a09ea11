// _IS3ConvertToSRGB and _IS3GetSRGBProfile through Little CMS: each profile, transform and saved
// profile is owned once and released on every path.
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/pixels/picture_args.h"

#include <memory>
#include <mutex>
#include <vector>

#include <lcms2.h>

namespace {

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// The profile that cmsCreate_sRGBProfile makes (IEC 61966-2-1), saved once.
const std::vector<uint8_t>& SrgbProfile() {
    static std::vector<uint8_t> bytes;
    static std::once_flag once;
    std::call_once(once, [] {
        Profile srgb(cmsCreate_sRGBProfile());
        cmsUInt32Number size = 0;
        if (!srgb || !cmsSaveProfileToMem(srgb.get(), nullptr, &size) || size == 0)
            return;
        std::vector<uint8_t> saved(size);
        if (cmsSaveProfileToMem(srgb.get(), saved.data(), &size))
            bytes = std::move(saved);
    });
    return bytes;
}

} // namespace

extern "C" int _IS3ConvertToSRGB(void* rgb, uint32_t width, uint32_t height, const void* icc,
                                 uint32_t size) {
    if (!kit::BeginCall())
        return 0;
    const uint32_t stride = width * kit::pixels::kRgbPixelSize;
    if (icc == nullptr || size == 0 || uint64_t{width} * kit::pixels::kRgbPixelSize > UINT32_MAX)
        return kit::Fail(IS3_ERR_BAD_ARGUMENT);
    if (uint32_t e =
            kit::pixels::CheckPicture(rgb, width, height, stride, kit::pixels::kRgbPixelSize))
        return kit::Fail(e);
    Profile in(cmsOpenProfileFromMem(icc, size));
    if (!in || cmsGetColorSpace(in.get()) != cmsSigRgbData)
        return kit::Fail(IS3_ERR_UNSUPPORTED);
    Profile out(cmsCreate_sRGBProfile());
    if (!out)
        return kit::Fail(IS3_ERR_OUT_OF_MEMORY);
    Transform transform(
        cmsCreateTransform(in.get(), TYPE_RGB_8, out.get(), TYPE_RGB_8, INTENT_PERCEPTUAL, 0));
    if (!transform)
        return kit::Fail(IS3_ERR_UNSUPPORTED);
    // Row by row, in place: Little CMS reads each pixel before it writes it.
    auto* row = static_cast<uint8_t*>(rgb);
    for (uint32_t y = 0; y < height; ++y, row += stride)
        cmsDoTransform(transform.get(), row, row, width);
    return 1;
}

extern "C" int _IS3GetSRGBProfile(const void** data, uint32_t* size) {
    if (!kit::BeginCall())
        return 0;
    if (data == nullptr || size == nullptr)
        return kit::Fail(IS3_ERR_BAD_ARGUMENT);
    const std::vector<uint8_t>& srgb = SrgbProfile();
    if (srgb.empty())
        return kit::Fail(IS3_ERR_OUT_OF_MEMORY);
    *data = srgb.data();
    *size = static_cast<uint32_t>(srgb.size());
    return 1;
}
