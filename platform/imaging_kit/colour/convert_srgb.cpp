// _IS3ConvertToSRGB and _IS3GetSRGBProfile through Little CMS: each profile, transform and saved
// profile is owned once and released on every path.
#include "platform/imaging_kit/colour/convert_srgb.h"

#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/libs/lcms_handle.h"
#include "platform/imaging_kit/pixels/picture_args.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include <lcms2.h>

namespace {

using kit::libs::LcmsProfile;

// ICC.1:2010 7.2.1: the header's creation date, six big-endian 16-bit numbers from byte 24.
// Little CMS writes the time the profile was made; a fixed date (the standard's, 1999-10-18)
// makes the same picture written twice the same bytes.
constexpr size_t kIccDateAt = 24;
constexpr uint16_t kIccDate[6] = {1999, 10, 18, 0, 0, 0};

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
        if (!cmsSaveProfileToMem(srgb.get(), saved.data(), &size) ||
            size < kIccDateAt + sizeof(kIccDate))
            return;
        for (size_t i = 0; i < std::size(kIccDate); ++i) {
            saved[kIccDateAt + 2 * i] = static_cast<uint8_t>(kIccDate[i] >> 8);
            saved[kIccDateAt + 2 * i + 1] = static_cast<uint8_t>(kIccDate[i]);
        }
        bytes = std::move(saved);
    });
    return bytes;
}

// Building a transform costs milliseconds, more than converting a thumbnail; photos of one
// camera or one program share their profile. The last few transforms are kept, each made
// without Little CMS's one-pixel cache (cmsFLAGS_NOCACHE), which is what lets several threads
// use one transform at once. A profile that is sRGB's own keeps a null transform.
constexpr size_t kKeptTransforms = 8;

struct KeptTransform {
    std::vector<uint8_t> icc;
    std::shared_ptr<void> transform;
};

// sRGB as Little CMS makes it, with the inverse of its tone curve; used under TransformFor's lock.
struct SrgbReference {
    LcmsProfile profile{cmsCreate_sRGBProfile()};
    std::unique_ptr<cmsToneCurve, decltype(&cmsFreeToneCurve)> inverse{
        profile ? cmsReverseToneCurve(
                      static_cast<const cmsToneCurve*>(cmsReadTag(profile.get(), cmsSigRedTRCTag)))
                : nullptr,
        &cmsFreeToneCurve};
};

// Most cameras and programs embed a profile of sRGB's own: its primaries to within the rounding
// of their adaptation to D50, and tone curves that give back every 8-bit value through sRGB's
// inverse. Converting from such a profile would change no colour by more than the transform's
// own rounding, so it is not built (the other profiles of the corpus are 0.04 or more away).
bool SameAsSrgb(cmsHPROFILE in, const SrgbReference& srgb) {
    constexpr double kColorantTolerance = 0.001;
    constexpr cmsTagSignature kColorants[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                              cmsSigBlueColorantTag};
    constexpr cmsTagSignature kCurves[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    if (!srgb.inverse || !cmsIsMatrixShaper(in))
        return false;
    for (int c = 0; c < 3; ++c) {
        const auto* mine = static_cast<const cmsCIEXYZ*>(cmsReadTag(in, kColorants[c]));
        const auto* theirs =
            static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.profile.get(), kColorants[c]));
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(in, kCurves[c]));
        if (mine == nullptr || theirs == nullptr || curve == nullptr ||
            std::fabs(mine->X - theirs->X) > kColorantTolerance ||
            std::fabs(mine->Y - theirs->Y) > kColorantTolerance ||
            std::fabs(mine->Z - theirs->Z) > kColorantTolerance)
            return false;
        for (int v = 0; v < 256; ++v) {
            const float linear = cmsEvalToneCurveFloat(curve, static_cast<float>(v) / 255.0f);
            if (std::lround(cmsEvalToneCurveFloat(srgb.inverse.get(), linear) * 255.0f) != v)
                return false;
        }
    }
    return true;
}

// The transform from `icc` to sRGB; null with IS3_ERR_OK when the profile is sRGB's own (there is
// nothing to convert), or null with the kit's error code when the profile is no RGB profile
// Little CMS can use.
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
    static const SrgbReference srgb;
    if (!srgb.profile) {
        error = IS3_ERR_OUT_OF_MEMORY;
        return nullptr;
    }
    std::shared_ptr<void> transform;
    if (!SameAsSrgb(in.get(), srgb)) {
        // Owned only once made: a shared_ptr calls its deleter on a null pointer too, and Little
        // CMS asserts on deleting none.
        void* made = cmsCreateTransform(in.get(), TYPE_RGB_8, srgb.profile.get(), TYPE_RGB_8,
                                        INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
        if (made == nullptr) {
            error = IS3_ERR_UNSUPPORTED;
            return nullptr;
        }
        transform = std::shared_ptr<void>(made, kit::libs::LcmsTransformDeleter());
    }
    if (kept.size() == kKeptTransforms)
        kept.pop_back();
    kept.insert(kept.begin(), KeptTransform{std::vector<uint8_t>(icc, icc + size), transform});
    return transform;
}

} // namespace

namespace kit::colour {

bool ProfileConverts(std::span<const uint8_t> icc) {
    if (icc.empty() || icc.size() > UINT32_MAX)
        return false;
    uint32_t error = IS3_ERR_OK;
    const bool converts =
        TransformFor(icc.data(), static_cast<uint32_t>(icc.size()), error) != nullptr;
    return converts || error == IS3_ERR_OK;
}

} // namespace kit::colour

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
        return error == IS3_ERR_OK ? 1 : kit::Fail(error);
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
