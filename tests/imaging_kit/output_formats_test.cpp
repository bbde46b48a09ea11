// The table of output formats: names from extensions, a write of every format read back by the
// kit's own readers, the profile carried into WebP and HEIF files, and refused options.
#include "kit_test_util.h"
#include "support/kit_memory_dest.h"

#include <string_view>

namespace kit_test {
namespace {

class KitOutputFormatsTest : public KitTest {};

const IS3OutputFormat* Named(std::string_view name) {
    for (uint32_t i = 0; const IS3OutputFormat* format = _IS3GetOutputFormat(i); ++i)
        if (name == format->name)
            return format;
    return nullptr;
}

kit_support::Written Write(const IS3OutputFormat* format, const Picture& p, IS3WriteOptions options,
                           const std::vector<uint8_t>& icc = {}) {
    return kit_support::WriteToMemory([&](HISDEST dest) {
        if (!icc.empty())
            _IS3SetDestICCProfile(dest, icc.data(), static_cast<uint32_t>(icc.size()));
        return _IS3WriteImage(dest, format, p.rgb.data(), p.width, p.height, &options);
    });
}

TEST_F(KitOutputFormatsTest, FileNamesGiveTheFormatOfTheirExtension) {
    const struct {
        const char* name;
        const char* format; // null: none
    } cases[] = {
        {"a.jpg", "JPEG"},      {"A.JPEG", "JPEG"},  {"x/y.Png", "PNG"},     {"scan.tiff", "TIFF"},
        {"a.psd", "PSD"},       {"a.webp", "WebP"},  {"IMG_1.HEIC", "HEIC"}, {"a.heif", "HEIC"},
        {"a.hif", "HEIC"},      {"a.avif", "AVIF"},  {"a.gif", nullptr},     {"jpg", nullptr},
        {"dir.jpg/a", nullptr}, {"a.jpg.", nullptr},
    };
    for (const auto& c : cases) {
        const IS3OutputFormat* format = _IS3OutputFormatOfName(c.name);
        EXPECT_STREQ(format == nullptr ? nullptr : format->name, c.format) << c.name;
    }
    // Each format's first extension, the one a new file takes, names it.
    uint32_t count = 0;
    for (; const IS3OutputFormat* format = _IS3GetOutputFormat(count); ++count) {
        const std::string_view extensions = format->extensions;
        EXPECT_EQ(
            _IS3OutputFormatOfName(
                std::string(extensions.substr(0, extensions.find(' '))).insert(0, "x").c_str()),
            format);
    }
    EXPECT_EQ(count, 7u);
}

// Every format written from a picture of odd size reads back at that size: the lossless ones
// exactly, the lossy ones at quality 90 close to it.
TEST_F(KitOutputFormatsTest, EveryFormatReadsBackThroughTheKit) {
    const Picture source = Gradient(161, 97);
    for (uint32_t i = 0; const IS3OutputFormat* format = _IS3GetOutputFormat(i); ++i) {
        SCOPED_TRACE(format->name);
        const kit_support::Written written = Write(format, source, {90, IS3_CHROMA_DEFAULT});
        ASSERT_TRUE(written.ok) << _IS3GetLastErrorMessage();
        uint32_t error = 0;
        const Picture back = Decode(written.bytes, &error);
        ASSERT_EQ(error, 0u);
        EXPECT_EQ(back.width, source.width);
        EXPECT_EQ(back.height, source.height);
        const Difference d = Compare(back, source);
        if ((format->flags & IS3_OUT_QUALITY) == 0)
            EXPECT_EQ(d.max, 0);
        else if ((format->flags & IS3_OUT_CHROMA) != 0) // 4:4:4 at quality 90
            EXPECT_LT(d.mean, 2.5);
        else // WebP's 4:2:0 on the gradient's blue squares: JPEG at 4:2:0 loses 7.8 there
            EXPECT_LT(d.mean, 10);
    }
}

// A WebP or HEIF file carries the destination's profile, which the kit's readers give back.
TEST_F(KitOutputFormatsTest, WebpAndHeifCarryTheProfile) {
    const void* srgb = nullptr;
    uint32_t srgb_size = 0;
    ASSERT_NE(_IS3GetSRGBProfile(&srgb, &srgb_size), 0);
    std::vector<uint8_t> icc(static_cast<const uint8_t*>(srgb),
                             static_cast<const uint8_t*>(srgb) + srgb_size);
    icc[80] ^= 1; // the creator field: a profile other than the kit's own
    for (const char* name : {"WebP", "HEIC", "AVIF"}) {
        SCOPED_TRACE(name);
        const kit_support::Written written =
            Write(Named(name), Gradient(64, 48), {80, IS3_CHROMA_420}, icc);
        ASSERT_TRUE(written.ok);
        HISSRC source = _IS3OpenMemorySource(written.bytes.data(), written.bytes.size());
        HISMETA meta = _IS3ReadMetadata(source);
        ASSERT_NE(meta, nullptr);
        const void* data = nullptr;
        uint32_t size = 0;
        ASSERT_NE(_IS3GetMetadataICCProfile(meta, &data, &size), 0);
        EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(data),
                                       static_cast<const uint8_t*>(data) + size),
                  icc);
        _IS3ReleaseMetadata(meta);
        _IS3CloseSource(source);
    }
}

TEST_F(KitOutputFormatsTest, OptionsAndSizesTheFormatCannotTakeAreRefused) {
    const Picture small = Gradient(8, 8);
    const struct {
        const char* format;
        IS3WriteOptions options;
        uint32_t width, height;
        uint32_t error;
    } cases[] = {
        {"JPEG", {101, 0}, 8, 8, IS3_ERR_BAD_ARGUMENT},
        {"JPEG", {-1, 0}, 8, 8, IS3_ERR_BAD_ARGUMENT},
        {"HEIC", {90, 422}, 8, 8, IS3_ERR_BAD_ARGUMENT},
        {"WebP", {90, 0}, 16384, 1, IS3_ERR_TOO_LARGE}, // VP8's 14-bit sides
        {"WebP", {90, 0}, 0, 8, IS3_ERR_BAD_ARGUMENT},
        {"AVIF", {90, 0}, 8, 0, IS3_ERR_BAD_ARGUMENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        std::vector<uint8_t> rgb(size_t{c.width} * c.height * 3 + 3);
        uint32_t error = 0;
        const kit_support::Written written = kit_support::WriteToMemory([&](HISDEST dest) {
            const int ok =
                _IS3WriteImage(dest, Named(c.format), rgb.data(), c.width, c.height, &c.options);
            error = _IS3GetLastError();
            return ok;
        });
        EXPECT_FALSE(written.ok);
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(_IS3WriteImage(nullptr, Named("PNG"), small.rgb.data(), 8, 8, nullptr), 0);
    EXPECT_NE(_IS3CanWriteFormat(Named("HEIC")), 0) << _IS3GetLastErrorMessage();
    EXPECT_EQ(_IS3CanWriteFormat(nullptr), 0);
}

} // namespace
} // namespace kit_test
