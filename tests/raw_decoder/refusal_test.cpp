// Files that are not camera raw data, or whose raw data is cut, damaged or missing, are refused
// with a null result, and the sizes say how far the header was read.
#include "fixture_builders/dng_builder.h"
#include "raw_fixture.h"
#include "support/kit_memory_dest.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace rawtest {
namespace {

// One input that must be refused; `what` only labels a failure, while `reason` is compared
// exactly, so a refusal for another cause fails the test too.
struct Variant {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t reason; // SARAW_ERR_
};

// Works on its own copy, so the caller's bytes stay whole for the next variant. The min means a
// size beyond the end returns the file unchanged instead of padding it with zeros.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(std::min(size, bytes.size()));
    return bytes;
}

// Takes a plain function pointer, so the lambdas passed in cannot capture anything; each one edits
// a fresh set of default options, and no change carries over to the next variant.
std::vector<uint8_t> Built(void (*change)(dng::Options&)) {
    dng::Options options;
    change(options);
    return dng::Build(options);
}

// A directory entry holding a single 32-bit value, for use in `replace`.
dng::Field Long(int64_t v) {
    return {dng::LONG, {v}, {}};
}
dng::Field Short(int64_t v) {
    return {dng::SHORT, {v}, {}};
}

// Variants whose data falls short of what they declare expect `damaged`; those of full length
// whose tags describe no main camera image expect `unsupported`.
std::vector<Variant> BrokenSynthetic() {
    const std::vector<uint8_t> good = dng::Build({});
    // The default picture is 64 x 48 at two bytes a pixel, 6144 bytes at the end of the file, so
    // this is the offset of the first pixel. Cutting at strip + 3000 leaves just under half of
    // them, and dropping 256 bytes removes the last two rows of 128. The cuts depend on this, so a
    // change of the builder's default size has to be followed here.
    const size_t strip = good.size() - 64 * 48 * 2;
    constexpr uint32_t damaged = SARAW_ERR_DAMAGED, unsupported = SARAW_ERR_UNSUPPORTED;
    return {
        {"empty", {}, damaged},
        {"the header only", Cut(good, 8), damaged},
        {"cut in the directory", Cut(good, 100), damaged},
        {"cut before the pixels", Cut(good, strip), damaged},
        {"cut in the middle of the pixels", Cut(good, strip + 3000), damaged},
        {"the last rows missing", Cut(good, good.size() - 256), damaged},
        {"pixels past the end of the file",
         Built([](dng::Options& o) { o.replace[dng::StripOffsets] = Long(1 << 20); }), damaged},
        {"a size far beyond the data", Built([](dng::Options& o) {
             // At two bytes a pixel this declares 7.2 billion bytes, more than 32 bits can count,
             // over the same 6144 bytes of pixels.
             o.replace[dng::ImageWidth] = Long(60000);
             o.replace[dng::ImageLength] = Long(60000);
         }),
         damaged},
        {"no width", Built([](dng::Options& o) { o.drop.insert(dng::ImageWidth); }), unsupported},
        {"a preview, not the main image",
         Built([](dng::Options& o) { o.replace[dng::NewSubFileType] = Long(1); }), unsupported},
        {"a DNG of grey pixels",
         Built([](dng::Options& o) { o.replace[dng::PhotometricInterpretation] = Short(1); }),
         unsupported},
        {"an unknown compression",
         Built([](dng::Options& o) { o.replace[dng::Compression] = Short(12345); }), unsupported},
        {"a 16-bit grey TIFF with a Make tag",
         Built([](dng::Options& o) { o.mosaic = dng::Mosaic::GreyTiff; }), unsupported},
        {"a big-endian 16-bit grey TIFF with a Make tag", Built([](dng::Options& o) {
             // The grey picture of the entry before with the other byte order, so that the refusal
             // is tested for both.
             o.mosaic = dng::Mosaic::GreyTiff;
             o.order = dng::ByteOrder::Big;
         }),
         unsupported},
        {"a 16-bit RGB TIFF with a Make tag",
         Built([](dng::Options& o) { o.mosaic = dng::Mosaic::RgbTiff; }), unsupported},
        {"text",
         [] {
             const std::string text = "II*\0 is how a TIFF file starts; this is a note.\n";
             return std::vector<uint8_t>(text.begin(), text.end());
         }(),
         damaged},
    };
}

TEST_F(RawDecoderTest, BrokenAndOrdinaryTiffVariantsAreRefused) {
    for (const Variant& v : BrokenSynthetic()) {
        // Half size and full size are both tried, since a refusal under one flag word does not
        // prove the other.
        for (const uint32_t flags : {kPreview, kFullCameraWb}) {
            const Picture p = DecodeBytes(v.bytes, flags);
            EXPECT_FALSE(p) << v.what << ", flags " << flags;
            EXPECT_EQ(p.error, v.reason) << v.what << ": " << p.reason;
            EXPECT_FALSE(p.reason.empty()) << v.what;
        }
    }
}

// ReadSource presets both sizes to 0xDEAD, so the zeros expected for the text were written by the
// decoder and are not leftovers. The cut file lacks only its last two rows; its directory is
// intact and gives 64 x 48, which kPreview halves to 32 x 24.
TEST_F(RawDecoderTest, SizesOfARefusedFileAreThoseItsHeaderGave) {
    const std::vector<uint8_t> good = dng::Build({});
    const Picture cut = DecodeBytes(Cut(good, good.size() - 256), kPreview);
    EXPECT_FALSE(cut);
    EXPECT_EQ(cut.width, 32u);
    EXPECT_EQ(cut.height, 24u);
    const Picture text = DecodeBytes({'h', 'e', 'l', 'l', 'o'}, kPreview);
    EXPECT_FALSE(text);
    EXPECT_EQ(text.width, 0u);
    EXPECT_EQ(text.height, 0u);
}

// A source that gives fewer bytes than it holds is a read error, not a damaged file: the file
// was cut after the source was opened. A good decoding afterwards leaves no reason behind.
TEST_F(RawDecoderTest, AReadErrorIsToldFromDamage) {
    const std::vector<uint8_t> good = dng::Build({});
    // The process id keeps test processes running at the same time from sharing the file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("orvo_read_error_" + std::to_string(::getpid()));
    {
        // The inner block closes the stream, which flushes it, before the source opens the file.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(good.data()),
                  static_cast<std::streamsize>(good.size()));
    }
    HISSRC source = _IS3OpenFileSource(path.c_str());
    ASSERT_NE(source, nullptr);
    // The order matters: cut before opening, the same bytes would be a short file and count as
    // damaged. 200 bytes is far below the 6144 the pixels alone need, so the decoder has to ask
    // for bytes that are gone.
    std::filesystem::resize_file(path, 200);
    const Picture cut = ReadSource(source, kPreview, {});
    _IS3CloseSource(source);
    std::filesystem::remove(path);
    EXPECT_FALSE(cut);
    EXPECT_EQ(cut.error, uint32_t{SARAW_ERR_READ}) << cut.reason;

    // Decoded straight after the failure, with the same initialised decoder, so a stale error code
    // or message would show here.
    const Picture decoded = DecodeBytes(good, kPreview);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.error, uint32_t{SARAW_ERR_OK});
    EXPECT_EQ(decoded.reason, "");
}

// Ordinary pictures as the kit writes them.
std::vector<uint8_t> KitWritten(const char* format) {
    constexpr uint32_t w = 40, h = 30;
    std::vector<uint8_t> rgb(w * h * 3);
    // Multiplying by 7 and wrapping at 256 gives varied samples instead of a flat picture: index
    // 36 gives 252, index 37 gives 259 - 256 = 3.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>(i * 7);
    // The lambda borrows `rgb` and `format` by reference, which holds because WriteToMemory
    // returns its result before either goes away. Any format name other than JPEG or PNG is
    // written as TIFF.
    const kit_support::Written written = kit_support::WriteToMemory([&](HISDEST dest) {
        if (std::string(format) == "JPEG")
            return _IS3WriteJPG(dest, rgb.data(), w, h, 90, 24, nullptr, 0);
        if (std::string(format) == "PNG")
            return _IS3WritePNG(dest, rgb.data(), w, h, w * 3, 8, 0, nullptr, 2, 0, nullptr, 0);
        return _IS3WriteTIFF(dest, rgb.data(), w, h, 24, nullptr, 1, nullptr, 0);
    });
    EXPECT_TRUE(written.ok) << format;
    return written.bytes;
}

TEST_F(RawDecoderTest, OrdinaryPicturesAreRefused) {
    for (const char* format : {"JPEG", "PNG", "TIFF"}) {
        const std::vector<uint8_t> file = KitWritten(format);
        // Guards against a writer that produced next to nothing: such a file would be refused for
        // being short, not for being an ordinary picture.
        ASSERT_GT(file.size(), 100u) << format;
        const Picture p = DecodeBytes(file, kPreview);
        EXPECT_FALSE(p) << format;
        EXPECT_EQ(p.error, uint32_t{SARAW_ERR_UNSUPPORTED}) << format << ": " << p.reason;
    }
}

// Camera JPEG files carry the camera's Make and Model in their EXIF block, as RAW files do; and
// the damaged ones have broken other readers.
TEST_F(RawDecoderTest, CameraJpegFilesAreRefused) {
    const std::filesystem::path corpus = std::string(ORVO_SHARED_DIR) + "/corpus";
    if (!std::filesystem::exists(corpus))
        GTEST_SKIP() << "no photo corpus at " << corpus;
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        const std::string ext = entry.path().extension().string();
        // Skips the notes and listings kept beside the photos. The comparison is case-sensitive,
        // and files with other extensions or none are decoded.
        if (!entry.is_regular_file() || ext == ".json" || ext == ".jsonl" || ext == ".md" ||
            ext == ".tsv")
            continue;
        ++files;
        // Only the refusal is checked, not its reason, as the corpus mixes intact and damaged
        // files. A file that cannot be opened also gives an empty picture, but DecodeFile records
        // that as a failure of its own.
        EXPECT_FALSE(DecodeFile(entry.path().string(), kPreview)) << entry.path();
    }
    // A missing corpus skips the test, but one with 200 files or fewer fails it, so the loop
    // cannot pass by having met almost nothing.
    EXPECT_GT(files, 200u);
}

} // namespace
} // namespace rawtest
