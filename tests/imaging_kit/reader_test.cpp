// Every reader on files made by other tools, against what an independent reader finds in them;
// damaged and truncated files refused.
#include "kit_test_util.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string_view>
#include <unistd.h>

namespace kit_test {
namespace {

struct Fixture {
    std::string name, file, reference;
    uint32_t width = 0, height = 0;
    int tolerance = 0;
};

// The CRC-32 of PNG chunks (ISO 3309, as PNG's annex D computes it).
uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

class KitReaderTest : public KitTest {
protected:
    static void SetUpTestSuite() {
        folder_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                            ("orvo-kit-readers-" + std::to_string(::getpid())));
        const std::string script =
            std::string(ORVO_SOURCE_DIR) + "/tests/imaging_kit/make_reader_fixtures.py";
        made_ = RunCommand(std::string(kPython) + " " + script + " " + folder_->string());
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(*folder_, ignored);
        delete folder_;
    }
    void SetUp() override {
        KitTest::SetUp();
        if (!made_)
            GTEST_SKIP() << "the fixtures need Pillow, numpy, ImageMagick, libtiff-tools, webp and "
                            "libheif-examples (scripts/install-deps.sh test)";
    }
    static std::vector<Fixture> Fixtures() {
        std::vector<Fixture> all;
        std::ifstream in(*folder_ / "manifest.tsv");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            Fixture f;
            std::string w, h, t;
            std::getline(fields, f.name, '\t');
            std::getline(fields, f.file, '\t');
            std::getline(fields, f.reference, '\t');
            std::getline(fields, w, '\t');
            std::getline(fields, h, '\t');
            std::getline(fields, t, '\t');
            f.width = static_cast<uint32_t>(std::stoul(w));
            f.height = static_cast<uint32_t>(std::stoul(h));
            f.tolerance = std::stoi(t);
            all.push_back(f);
        }
        return all;
    }
    static std::filesystem::path* folder_;
    static bool made_;
};
std::filesystem::path* KitReaderTest::folder_ = nullptr;
bool KitReaderTest::made_ = false;

TEST_F(KitReaderTest, EveryVariantReadsAsTheIndependentReaderSeesIt) {
    const auto fixtures = Fixtures();
    ASSERT_GT(fixtures.size(), 50u);
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name + " (" + f.file + ")");
        uint32_t error = 99;
        const Picture got = DecodeFile(*folder_ / f.file, &error);
        ASSERT_EQ(error, 0u) << _IS3GetErrorText(error);
        ASSERT_EQ(got.width, f.width);
        ASSERT_EQ(got.height, f.height);
        const Picture want{f.width, f.height, ReadFile(*folder_ / f.reference)};
        const Difference d = Compare(got, want);
        EXPECT_LE(d.max, f.tolerance) << "mean difference " << d.mean;
    }
}

TEST_F(KitReaderTest, TruncatedFilesAreRefused) {
    for (const Fixture& f : Fixtures()) {
        // Half an animation still holds a complete first frame, which is the picture.
        if (f.name.find("animated") != std::string::npos)
            continue;
        SCOPED_TRACE(f.name);
        const auto bytes = ReadFile(*folder_ / f.file);
        // Cut inside the header, and inside the picture data.
        for (const size_t keep : {size_t{12}, bytes.size() / 2}) {
            const std::vector<uint8_t> cut(bytes.begin(),
                                           bytes.begin() + static_cast<ptrdiff_t>(keep));
            uint32_t error = 0;
            const Picture got = Decode(cut, &error);
            EXPECT_EQ(got.width, 0u) << "cut at " << keep;
            EXPECT_NE(error, 0u) << "cut at " << keep;
        }
    }
}

// Read for a size, a HEIF file's thumbnail item comes turned by its own irot, as the primary
// picture does: the two agree in shape and, corner for corner, in colour.
TEST_F(KitReaderTest, HeifThumbnailItemsAreTurnedAsTheirPrimary) {
    const std::vector<uint8_t> file = ReadFile(*folder_ / "thumbed-rotated.heic");
    const Picture whole = Decode(file);
    ASSERT_EQ(whole.width, 45u);
    ASSERT_EQ(whole.height, 61u);
    HISSRC source = _IS3OpenMemorySource(file.data(), file.size());
    Picture thumb;
    uint32_t full_width = 0, full_height = 0;
    HGLOBAL block = _IS3ReadImageToRGBForSize(source, 32, &thumb.width, &thumb.height, &full_width,
                                              &full_height);
    _IS3CloseSource(source);
    ASSERT_NE(block, nullptr);
    const auto* px = static_cast<const uint8_t*>(block);
    thumb.rgb.assign(px, px + size_t{thumb.width} * thumb.height * 3);
    GlobalFree(block);
    EXPECT_EQ(thumb.width, 22u);
    EXPECT_EQ(thumb.height, 32u);
    EXPECT_EQ(full_width, 22u);
    EXPECT_EQ(full_height, 32u);
    // The mean of each channel over a quarter of the picture, the same quarter in both.
    auto quarter = [](const Picture& p, uint32_t qx, uint32_t qy, uint32_t c) {
        double sum = 0;
        uint32_t n = 0;
        for (uint32_t y = qy * p.height / 2; y < (qy + 1) * p.height / 2; ++y)
            for (uint32_t x = qx * p.width / 2; x < (qx + 1) * p.width / 2; ++x, ++n)
                sum += p.rgb[(size_t{y} * p.width + x) * 3 + c];
        return sum / n;
    };
    for (uint32_t q = 0; q < 4; ++q)
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_NEAR(quarter(thumb, q % 2, q / 2, c), quarter(whole, q % 2, q / 2, c), 12.0)
                << "quarter " << q << " channel " << c;
}

TEST_F(KitReaderTest, MemoryAndFileSourcesGiveTheSamePicture) {
    for (const Fixture& f : Fixtures()) {
        SCOPED_TRACE(f.name);
        const Picture from_file = DecodeFile(*folder_ / f.file);
        const Picture from_memory = Decode(ReadFile(*folder_ / f.file));
        EXPECT_EQ(from_file.rgb, from_memory.rgb);
    }
}

// Header fields that no valid file has; each must be refused, not guessed around, with the code
// that tells a damaged file from a variant that is not read and from one too large, and with
// the reader's message.
TEST_F(KitReaderTest, DamagedHeadersAreRefusedWithTheirKind) {
    struct Damage {
        const char* file;
        size_t offset;
        std::vector<uint8_t> bytes;
        uint32_t code;
        const char* what;
        bool ihdr_crc = false; // the PNG header's CRC made right again, so that its field counts
    };
    const Damage damages[] = {
        {"base.png", 16, {0, 0, 0, 0}, IS3_ERR_BAD_DATA, "PNG width 0", true},
        {"base.png", 29, {0xDE, 0xAD}, IS3_ERR_BAD_DATA, "IHDR CRC wrong"},
        {"base.png", 24, {7}, IS3_ERR_BAD_DATA, "PNG bit depth 7", true},
        {"base.png", 16, {0x7F, 0xFF, 0xFF, 0xFF}, IS3_ERR_TOO_LARGE, "PNG width 2^31 - 1", true},
        {"base.png", 28, {2}, IS3_ERR_UNSUPPORTED, "PNG interlace method 2", true},
        {"raw.tif", 4, {0xFF, 0xFF, 0xFF, 0x7F}, IS3_ERR_BAD_DATA, "first directory past the end"},
        {"bmp24.bmp", 28, {7, 0}, IS3_ERR_UNSUPPORTED, "7 bits per pixel"},
        {"bmp24.bmp", 10, {0xFF, 0xFF, 0xFF, 0x00}, IS3_ERR_BAD_DATA, "pixel data past the end"},
        {"bmp24.bmp", 14, {99, 0, 0, 0}, IS3_ERR_UNSUPPORTED, "unknown header size"},
        {"plain.gif", 10, {0x00}, IS3_ERR_BAD_DATA, "no colour table at all"},
        {"lossless.webp", 12, {'X', 'X', 'X', 'X'}, IS3_ERR_BAD_DATA, "unknown WebP chunk"},
        {"rgb.psd", 22, {0, 3}, IS3_ERR_UNSUPPORTED, "3 bits per channel"},
        {"rgb.psd", 12, {0, 0}, IS3_ERR_BAD_DATA, "no channels"},
        {"rgb.psd", 24, {0, 9}, IS3_ERR_UNSUPPORTED, "Lab colour mode"},
        {"rgb.psd", 14, {0x7F, 0xFF, 0xFF, 0xFF}, IS3_ERR_TOO_LARGE, "PSD height 2^31 - 1"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        auto bytes = ReadFile(*folder_ / d.file);
        ASSERT_GE(bytes.size(), d.offset + d.bytes.size());
        std::copy(d.bytes.begin(), d.bytes.end(), bytes.begin() + static_cast<ptrdiff_t>(d.offset));
        if (d.ihdr_crc) {
            const uint32_t crc = Crc32(bytes.data() + 12, 17); // "IHDR" and its 13 bytes
            for (int i = 0; i < 4; ++i)
                bytes[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        }
        Refusal refusal;
        EXPECT_EQ(Decode(bytes, nullptr, &refusal).width, 0u);
        EXPECT_EQ(refusal.code, d.code)
            << _IS3GetErrorText(refusal.code) << ": " << refusal.message;
        EXPECT_EQ(refusal.system_error, 0);
    }
}

// A file that ends early is damaged; the libraries' messages say where.
TEST_F(KitReaderTest, TruncationIsBadDataWithTheLibrarysMessage) {
    for (const char* file : {"base.png", "baseline.jpg", "plain.gif", "raw.tif"}) {
        SCOPED_TRACE(file);
        auto bytes = ReadFile(*folder_ / file);
        bytes.resize(bytes.size() / 2);
        Refusal refusal;
        EXPECT_EQ(Decode(bytes, nullptr, &refusal).width, 0u);
        EXPECT_EQ(refusal.code, uint32_t{IS3_ERR_BAD_DATA});
        EXPECT_NE(refusal.message, "");
    }
}

TEST_F(KitReaderTest, TheFormatIsFoundFromTheContentNotTheName) {
    std::filesystem::copy_file(*folder_ / "base.png", dir / "photo.jpg");
    EXPECT_EQ(DecodeFile(dir / "photo.jpg").width, 61u);
    WriteFile(dir / "text.png", {'h', 'e', 'l', 'l', 'o'});
    uint32_t error = 0;
    EXPECT_EQ(DecodeFile(dir / "text.png", &error).width, 0u);
    EXPECT_EQ(error, uint32_t{IS3_ERR_UNKNOWN_FORMAT});
    EXPECT_EQ(Decode({}, &error).width, 0u);
    EXPECT_EQ(error, uint32_t{IS3_ERR_UNKNOWN_FORMAT});
}

// A read that fails on the device is a read failure with the system's reason, never "damaged";
// a name that cannot be opened gives the system's reason too. (At offset 0, /proc/self/mem
// fails to read with EIO: no process maps its first page.)
class KitReadFailures : public KitTest {};

TEST_F(KitReadFailures, KeepTheSystemsReason) {
    Refusal refusal;
    EXPECT_EQ(DecodeFile("/proc/self/mem", nullptr, &refusal).width, 0u);
    EXPECT_EQ(refusal.code, uint32_t{IS3_ERR_READ});
    EXPECT_EQ(refusal.system_error, EIO);
    EXPECT_EQ(DecodeFile("/nonexistent/photo.png", nullptr, &refusal).width, 0u);
    EXPECT_EQ(refusal.code, uint32_t{IS3_ERR_OPEN});
    EXPECT_EQ(refusal.system_error, ENOENT);
    EXPECT_EQ(DecodeFile("/dev/null", nullptr, &refusal).width, 0u);
    EXPECT_EQ(refusal.code, uint32_t{IS3_ERR_NOT_A_FILE});
    EXPECT_EQ(refusal.message, "not a regular file (a pipe, a device or a socket)");
}

// The one table of signatures, as the tool and the fuzz targets ask it.
TEST(FormatOfHead, NamesTheReaderThatTakesTheFile) {
    using namespace std::string_view_literals;
    struct Head {
        std::string_view bytes;
        const char* format;
    };
    const Head heads[] = {
        {"\xFF\xD8\xFF\xE0"sv, "JPEG"},
        {"\xFF\xD8"sv, nullptr}, // no marker after the start of image
        {"\x89PNG\r\n\x1A\n"sv, "PNG"},
        {"\x89PNG"sv, nullptr},
        {"II*\0"sv, "TIFF"},
        {"MM\0+"sv, "TIFF"}, // BigTIFF
        {"BM"sv, "BMP"},
        {"GIF89a"sv, "GIF"},
        {"GIF88a"sv, nullptr},
        {"RIFF\0\0\0\0WEBPVP8 "sv, "WebP"},
        {"RIFF\0\0\0\0WAVEfmt "sv, nullptr},
        {"\0\0\0\x18"
         "ftypmp42\0\0\0\0mif1heic"sv,
         "HEIF"}, // a compatible brand
        {"\0\0\0\x14"
         "ftypmp42\0\0\0\0isom"sv,
         nullptr}, // a video
        {"8BPS"sv, "PSD"},
        {""sv, nullptr},
    };
    for (const Head& h : heads) {
        const char* format = _IS3FormatOfHead(h.bytes.data(), h.bytes.size());
        EXPECT_STREQ(format, h.format) << testing::PrintToString(std::string(h.bytes));
    }
    EXPECT_EQ(_IS3FormatOfHead(nullptr, 4), nullptr);
}

// The same table's names, which programs that pick pictures from folders go by.
TEST(FormatOfName, NamesTheFormatOfEachExtensionInAnyCase) {
    const std::pair<const char*, const char*> names[] = {
        {"a.jpg", "JPEG"},      {"DIR.X/B.JPEG", "JPEG"}, {"multi.MPO", "JPEG"},
        {"scan.TIF", "TIFF"},   {"c.hif", "HEIF"},        {"burst.heics", "HEIF"},
        {"x.AVIF", "HEIF"},     {"w.webp", "WebP"},       {"p.psb", "PSD"},
        {"notes.txt", nullptr}, {"jpg", nullptr},         {"dir.jpg/file", nullptr},
        {"shot.nef", nullptr}, // camera RAW files are the RAW decoder's
    };
    for (const auto& [name, format] : names)
        EXPECT_STREQ(_IS3FormatOfName(name), format) << name;
    EXPECT_EQ(_IS3FormatOfName(nullptr), nullptr);
}

} // namespace
} // namespace kit_test
