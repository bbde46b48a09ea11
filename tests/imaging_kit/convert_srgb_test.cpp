// The conversion of a picture to sRGB: a profile of sRGB's own, whether Little CMS's or one with
// the tabulated curve and D65 white point cameras write, leaves every pixel as it is; any other
// profile is converted as Little CMS converts it, the profiles that are nearly sRGB included.
#include "kit_test_util.h"

#include <lcms2.h>

#include <cmath>
#include <memory>

namespace kit_test {
namespace {

using KitConvertSrgbTest = KitTest;
using Profile = std::unique_ptr<void, decltype(&cmsCloseProfile)>;
using Curve = std::unique_ptr<cmsToneCurve, decltype(&cmsFreeToneCurve)>;

constexpr cmsCIExyYTRIPLE kSrgbPrimaries = {
    {0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
constexpr cmsCIExyYTRIPLE kAdobePrimaries = {
    {0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};

// The sRGB curve as a table of 1024 entries, as in the profile most cameras embed.
Curve TabulatedSrgbCurve() {
    std::vector<cmsUInt16Number> table(1024);
    for (size_t i = 0; i < table.size(); ++i) {
        const double v = static_cast<double>(i) / static_cast<double>(table.size() - 1);
        const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        table[i] = static_cast<cmsUInt16Number>(std::lround(linear * 65535));
    }
    return Curve(cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(table.size()),
                                              table.data()),
                 &cmsFreeToneCurve);
}

Curve Gamma(double gamma) {
    return Curve(cmsBuildGamma(nullptr, gamma), &cmsFreeToneCurve);
}

Profile RgbProfile(const cmsCIExyYTRIPLE& primaries, const Curve& curve) {
    cmsCIExyY d65;
    cmsWhitePointFromTemp(&d65, 6504);
    cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
    return Profile(cmsCreateRGBProfile(&d65, &primaries, curves), &cmsCloseProfile);
}

std::vector<uint8_t> Saved(const Profile& profile) {
    cmsUInt32Number size = 0;
    EXPECT_TRUE(cmsSaveProfileToMem(profile.get(), nullptr, &size));
    std::vector<uint8_t> bytes(size);
    EXPECT_TRUE(cmsSaveProfileToMem(profile.get(), bytes.data(), &size));
    return bytes;
}

// What Little CMS makes of the picture, converted from the profile to its sRGB.
Picture LittleCms(const Picture& p, const std::vector<uint8_t>& icc) {
    Profile in(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())),
               &cmsCloseProfile);
    Profile srgb(cmsCreate_sRGBProfile(), &cmsCloseProfile);
    cmsHTRANSFORM t = cmsCreateTransform(in.get(), TYPE_RGB_8, srgb.get(), TYPE_RGB_8,
                                         INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    EXPECT_NE(t, nullptr);
    Picture out = p;
    cmsDoTransform(t, p.rgb.data(), out.rgb.data(), p.width * p.height);
    cmsDeleteTransform(t);
    return out;
}

TEST_F(KitConvertSrgbTest, SrgbsOwnProfilesLeaveThePixelsAndOthersAreConverted) {
    struct Case {
        const char* name;
        Profile profile;
        bool srgb;
    };
    Case cases[] = {
        {"Little CMS's sRGB", Profile(cmsCreate_sRGBProfile(), &cmsCloseProfile), true},
        {"sRGB with a tabulated curve", RgbProfile(kSrgbPrimaries, TabulatedSrgbCurve()), true},
        {"sRGB's primaries with gamma 2.2", RgbProfile(kSrgbPrimaries, Gamma(2.2)), false},
        {"Adobe RGB (1998)", RgbProfile(kAdobePrimaries, Gamma(563.0 / 256.0)), false},
    };
    // Every 8-bit value of each channel, with the other two at other values.
    Picture source{256, 4, {}};
    for (uint32_t y = 0; y < source.height; ++y)
        for (uint32_t x = 0; x < source.width; ++x)
            source.rgb.insert(source.rgb.end(),
                              {static_cast<uint8_t>(x), static_cast<uint8_t>(255 - x),
                               static_cast<uint8_t>(x * 7 + y * 64)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> icc = Saved(c.profile);
        Picture p = source;
        ASSERT_EQ(_IS3ConvertToSRGB(p.rgb.data(), p.width, p.height, icc.data(),
                                    static_cast<uint32_t>(icc.size())),
                  1);
        const Picture expected = LittleCms(source, icc);
        if (c.srgb) {
            EXPECT_EQ(p.rgb, source.rgb);
            EXPECT_LE(Compare(p, expected).max, 1);
        } else {
            EXPECT_EQ(p.rgb, expected.rgb);
            EXPECT_GT(Compare(p, source).max, 1);
        }
    }
}

} // namespace
} // namespace kit_test
