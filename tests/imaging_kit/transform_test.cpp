// The lossless JPEG transform: the same pixels as libjpeg-turbo's jpegtran with -trim, every
// marker carried over, four quarter turns giving the first picture back, damaged input refused.
#include "kit_test_util.h"
#include "support/kit_memory_dest.h"

#include <cstring>

namespace kit_test {
namespace {

using KitTransformTest = KitTest;

std::vector<uint8_t> Jpeg(const Picture& p) {
    const kit_support::Written written = kit_support::WriteToMemory([&](HISDEST dest) {
        return _IS3WriteJPG(dest, p.rgb.data(), p.width, p.height, 90, 24, nullptr, 0);
    });
    EXPECT_TRUE(written.ok);
    return written.bytes;
}

std::vector<uint8_t> Segment(uint8_t marker, const std::string& payload) {
    const size_t length = payload.size() + 2;
    std::vector<uint8_t> s(payload.size() + 4);
    s[0] = 0xFF;
    s[1] = marker;
    s[2] = static_cast<uint8_t>(length >> 8);
    s[3] = static_cast<uint8_t>(length);
    std::copy(payload.begin(), payload.end(), s.begin() + 4);
    return s;
}

// A photo's metadata: EXIF, an ICC profile, XMP and a comment, after the start of image.
std::vector<uint8_t> WithMarkers(std::vector<uint8_t> jpeg) {
    std::vector<uint8_t> markers;
    for (const auto& s :
         {Segment(0xE1, std::string("Exif\0\0II*\0\x08\0\0\0\0\0\0\0\0\0", 20)),
          Segment(0xE2, std::string("ICC_PROFILE\0\x01\x01profile-bytes", 27)),
          Segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41)),
          Segment(0xFE, "a comment")})
        markers.insert(markers.end(), s.begin(), s.end());
    jpeg.insert(jpeg.begin() + 2, markers.begin(), markers.end());
    return jpeg;
}

// APPn and COM segments up to the first scan, in order.
std::vector<std::vector<uint8_t>> MetadataSegments(const std::vector<uint8_t>& jpeg) {
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 2; i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA;) {
        const size_t length = size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
        if ((jpeg[i + 1] >= 0xE1 && jpeg[i + 1] <= 0xEF) || jpeg[i + 1] == 0xFE)
            out.emplace_back(jpeg.begin() + static_cast<ptrdiff_t>(i),
                             jpeg.begin() + static_cast<ptrdiff_t>(i + 2 + length));
        i += 2 + length;
    }
    return out;
}

// The transform of bytes in memory; empty when it fails.
std::vector<uint8_t> Transform(const std::vector<uint8_t>& jpeg, uint32_t code,
                               uint32_t* error = nullptr) {
    HISSRC source = _IS3OpenMemorySource(jpeg.data(), jpeg.size());
    kit_support::Written written = kit_support::WriteToMemory([&](HISDEST dest) {
        const int ok = _IS3JPGTransform(source, dest, code);
        if (error != nullptr)
            *error = _IS3GetLastError();
        return ok;
    });
    _IS3CloseSource(source);
    return written.ok ? std::move(written.bytes) : std::vector<uint8_t>{};
}

TEST_F(KitTransformTest, QuarterTurnsMatchJpegtranWithTrimAndKeepEveryMarker) {
    if (!HaveTool("jpegtran"))
        GTEST_SKIP() << "jpegtran (libjpeg-turbo-progs) is not installed";
    // 61 x 45 at 4:2:0: partial coding units on both edges.
    const auto photo = WithMarkers(Jpeg(Gradient(61, 45)));
    WriteFile(dir / "photo.jpg", photo);
    for (const auto& [code, degrees] :
         {std::pair{5u, "90"}, std::pair{7u, "270"}, std::pair{6u, "180"}}) {
        SCOPED_TRACE(degrees);
        const auto ours = Transform(photo, code);
        ASSERT_FALSE(ours.empty());
        const auto theirs_path = dir / (std::string(degrees) + ".jpg");
        ASSERT_TRUE(RunCommand("jpegtran -rotate " + std::string(degrees) +
                               " -trim -copy all -outfile " + theirs_path.string() + " " +
                               (dir / "photo.jpg").string()));
        const Picture a = Decode(ours), b = DecodeFile(theirs_path);
        ASSERT_GT(a.width, 0u);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
        EXPECT_EQ(a.rgb, b.rgb);
        EXPECT_EQ(MetadataSegments(ours), MetadataSegments(photo));
    }
}

TEST_F(KitTransformTest, FourTurnsGiveBackThePictureThatFillsWholeCodingUnits) {
    const auto photo = Jpeg(Gradient(64, 48));
    const Picture first = Decode(photo);
    for (const uint32_t code : {5u, 7u}) {
        auto turned = photo;
        for (int i = 0; i < 4; ++i)
            turned = Transform(turned, code);
        EXPECT_EQ(Decode(turned).rgb, first.rgb);
    }
    // A right turn then a left turn, as the image object's in-place rotation does.
    EXPECT_EQ(Decode(Transform(Transform(photo, 5), 7)).rgb, first.rgb);
    const Picture right = Decode(Transform(photo, 5));
    EXPECT_EQ(right.width, 48u);
    EXPECT_EQ(right.height, 64u);
    // Its top left pixel is the original's bottom left one: a clockwise turn.
    const Picture original = Decode(photo);
    const size_t bottom_left = size_t{47} * 64 * 3;
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(right.rgb[c], original.rgb[bottom_left + c], 2);
}

TEST_F(KitTransformTest, WhatIsNotAWholeJpegIsRefused) {
    const auto photo = Jpeg(Gradient(64, 48));
    const std::vector<uint8_t> half(photo.begin(),
                                    photo.begin() + static_cast<ptrdiff_t>(photo.size() / 2));
    const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'};
    uint32_t error = 0;
    EXPECT_TRUE(Transform(text, 5, &error).empty());
    EXPECT_EQ(error, uint32_t{IS3_ERR_UNKNOWN_FORMAT});
    EXPECT_TRUE(Transform(half, 5, &error).empty());
    EXPECT_EQ(error, uint32_t{IS3_ERR_BAD_DATA});
    EXPECT_TRUE(Transform(photo, 0, &error).empty());
    EXPECT_EQ(error, uint32_t{IS3_ERR_BAD_ARGUMENT});
    EXPECT_TRUE(Transform({}, 5, &error).empty());

    // Into a file: a refused transform leaves the old file and no temporary one.
    WriteFile(dir / "photo.jpg.mid", {'o', 'l', 'd'});
    HISSRC source = _IS3OpenMemorySource(half.data(), half.size());
    HISDEST dest = _IS3OpenFileDest((dir / "photo.jpg.mid").c_str(), 0);
    EXPECT_EQ(_IS3JPGTransform(source, dest, 5), 0);
    EXPECT_EQ(_IS3CloseDest(dest), 0);
    _IS3CloseSource(source);
    EXPECT_EQ(ReadFile(dir / "photo.jpg.mid"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);
}

} // namespace
} // namespace kit_test
