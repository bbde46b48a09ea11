// _IS3ConvertToSRGB and _IS3GetSRGBProfile through Little CMS: each profile, transform and saved
// profile is owned once and released on every path.
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/libs/lcms_handle.h"
#include "platform/imaging_kit/pixels/picture_args.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include <lcms2.h>

namespace {

using kit::libs::LcmsProfile;

// The profile that cmsCreate_sRGBProfile makes (IEC 61966-2-1), saved once.
const std::vector<uint8_t>& SrgbProfile() {
    static std::vector<uint8_t> bytes;
    static std::once_flag once;
    std::call_once(once, [] {
        LcmsProfile srgb(cmsCreate_sRGBProfile());
        cmsUInt32Number size = 0;
        if (!srgb || !cmsSaveProfileToMem(srgb.get(), nullptr, &size) || size == 0)
            return;
        std::vector<uint8_t> saved(size);
        if (cmsSaveProfileToMem(srgb.get(), saved.data(), &size))
            bytes = std::move(saved);
    });
    return bytes;
}

// Building a transform costs milliseconds, more than converting a thumbnail; photos of one
// camera or one program share their profile. The last few transforms are kept, each made
// without Little CMS's one-pixel cache (cmsFLAGS_NOCACHE), which is what lets several threads
// use one transform at once.
constexpr size_t kKeptTransforms = 8;

struct KeptTransform {
    std::vector<uint8_t> icc;
    std::shared_ptr<void> transform;
};

// The transform from `icc` to sRGB, or null (with the kit's error code) when the profile is no
// RGB profile Little CMS can use.
std::shared_ptr<void> TransformFor(const uint8_t* icc, uint32_t size, uint32_t& error) {
    static std::mutex mutex;
    static std::vector<KeptTransform> kept;
    std::lock_guard<std::mutex> lock(mutex);
    for (size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].icc.size() == size && std::equal(icc, icc + size, kept[i].icc.begin())) {
            std::rotate(kept.begin(), kept.begin() + static_cast<ptrdiff_t>(i),
                        kept.begin() + static_cast<ptrdiff_t>(i) + 1);
            return kept.front().transform;
        }
    }
    LcmsProfile in(cmsOpenProfileFromMem(icc, size));
    if (!in || cmsGetColorSpace(in.get()) != cmsSigRgbData) {
        error = IS3_ERR_UNSUPPORTED;
        return nullptr;
    }
    LcmsProfile out(cmsCreate_sRGBProfile());
    if (!out) {
        error = IS3_ERR_OUT_OF_MEMORY;
        return nullptr;
    }
    // Owned only once made: a shared_ptr calls its deleter on a null pointer too, and Little CMS
    // asserts on deleting none.
    void* made = cmsCreateTransform(in.get(), TYPE_RGB_8, out.get(), TYPE_RGB_8, INTENT_PERCEPTUAL,
                                    cmsFLAGS_NOCACHE);
    if (made == nullptr) {
        error = IS3_ERR_UNSUPPORTED;
        return nullptr;
    }
    std::shared_ptr<void> transform(made, kit::libs::LcmsTransformDeleter());
    if (kept.size() == kKeptTransforms)
        kept.pop_back();
    kept.insert(kept.begin(), KeptTransform{std::vector<uint8_t>(icc, icc + size), transform});
    return transform;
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
    uint32_t error = IS3_ERR_OK;
    std::shared_ptr<void> transform;
    try {
        transform = TransformFor(static_cast<const uint8_t*>(icc), size, error);
    } catch (const std::bad_alloc&) {
        error = IS3_ERR_OUT_OF_MEMORY;
    }
    if (!transform)
        return kit::Fail(error);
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
