/*
 * Makes an RGB colour profile in memory and wraps profile bytes in a JPEG APP2 segment. The two
 * functions share no state, and each throws std::runtime_error when it cannot deliver.
 */
#include "fixture_builders/icc_profile.h"

#include <lcms2.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace icc_profile {

Bytes Gamma18() {
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    const std::unique_ptr<cmsToneCurve, decltype(&cmsFreeToneCurve)> curve(
        cmsBuildGamma(nullptr, 1.8), &cmsFreeToneCurve);
    // All three channels share one curve, which its unique_ptr still owns and frees after the
    // profile is closed.
    cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
    const std::unique_ptr<void, decltype(&cmsCloseProfile)> profile(
        curve ? cmsCreateRGBProfile(&d65, &primaries, curves) : nullptr, &cmsCloseProfile);
    // The first save, without a buffer, just reports the size needed; the second fills the buffer.
    cmsUInt32Number size = 0;
    if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &size))
        throw std::runtime_error("cannot make the profile");
    Bytes bytes(size);
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size))
        throw std::runtime_error("cannot save the profile");
    return bytes;
}

Bytes JpegSection(const Bytes& icc) {
    constexpr std::string_view kSignature("ICC_PROFILE\0", 12);
    // The length counts itself but not the marker, so a profile may have at most 65535 - 16 =
    // 65519 bytes.
    const size_t length = 2 + kSignature.size() + 2 + icc.size();
    if (length > 0xFFFF)
        throw std::runtime_error("the profile needs more than one section");
    Bytes out(2 + length);
    out[0] = 0xFF;
    out[1] = 0xE2;
    out[2] = static_cast<uint8_t>(length >> 8);
    out[3] = static_cast<uint8_t>(length);
    auto at = std::copy(kSignature.begin(), kSignature.end(), out.begin() + 4);
    *at++ = 1; // the first of one section
    *at++ = 1;
    std::copy(icc.begin(), icc.end(), at);
    return out;
}

} // namespace icc_profile
