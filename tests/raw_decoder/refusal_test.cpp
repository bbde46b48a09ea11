// Files that are not camera raw data, or whose raw data is cut, damaged or missing, are refused
// with a null result, and the sizes say how far the header was read.
#include "fixture_builders/dng_builder.h"
#include "raw_fixture.h"
#include "support/kit_memory_dest.h"

#include <filesystem>
#include <string>

namespace rawtest {
namespace {

struct Variant {
    const char* what;
    std::vector<uint8_t> bytes;
};

// The min keeps a size beyond the end from padding the file with zeros, which would make it longer
// instead of cut.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(std::min(size, bytes.size()));
    return bytes;
}

// Takes a plain function pointer, so only lambdas without captures fit; each starts from fresh
// default options.
std::vector<uint8_t> Built(void (*change)(dng::Options&)) {
    dng::Options options;
    change(options);
    return dng::Build(options);
}

dng::Field Long(int64_t v) {
    return {dng::LONG, {v}, {}};
}
dng::Field Short(int64_t v) {
    return {dng::SHORT, {v}, {}};
}

// Each entry departs from a file that decodes, mostly in one respect, so that a refusal can be
// traced to it by its label.
std::vector<Variant> BrokenSynthetic() {
    const std::vector<uint8_t> good = dng::Build({});
    // The pixels are taken to be the last thing in the file: 64 x 48 samples of 2 bytes are 6144
    // bytes. A row is 128 bytes, so the cut of 256 below removes two rows, and strip + 3000 leaves
    // a little over 23 of the 48.
    const size_t strip = good.size() - 64 * 48 * 2;
    return {
        {"empty", {}},
        {"the header only", Cut(good, 8)},
        {"cut in the directory", Cut(good, 100)},
        {"cut before the pixels", Cut(good, strip)},
        {"cut in the middle of the pixels", Cut(good, strip + 3000)},
        {"the last rows missing", Cut(good, good.size() - 256)},
        {"pixels past the end of the file",
         Built([](dng::Options& o) { o.replace[dng::StripOffsets] = Long(1 << 20); })},
        {"a size far beyond the data", Built([](dng::Options& o) {
             // At 2 bytes a sample this claims 7.2 billion bytes against the 6144 present, so the
             // decoder has to refuse it without trusting the header's size.
             o.replace[dng::ImageWidth] = Long(60000);
             o.replace[dng::ImageLength] = Long(60000);
         })},
        {"no width", Built([](dng::Options& o) { o.drop.insert(dng::ImageWidth); })},
        {"a preview, not the main image",
         Built([](dng::Options& o) { o.replace[dng::NewSubFileType] = Long(1); })},
        {"a DNG of grey pixels",
         Built([](dng::Options& o) { o.replace[dng::PhotometricInterpretation] = Short(1); })},
        {"an unknown compression",
         Built([](dng::Options& o) { o.replace[dng::Compression] = Short(12345); })},
        {"a 16-bit grey TIFF with a Make tag",
         Built([](dng::Options& o) { o.mosaic = dng::Mosaic::GreyTiff; })},
        {"a big-endian 16-bit grey TIFF with a Make tag", Built([](dng::Options& o) {
             o.mosaic = dng::Mosaic::GreyTiff;
             o.order = dng::ByteOrder::Big;
         })},
        {"a 16-bit RGB TIFF with a Make tag",
         Built([](dng::Options& o) { o.mosaic = dng::Mosaic::RgbTiff; })},
        {"text",
         [] {
             const std::string text = "II*\0 is how a TIFF file starts; this is a note.\n";
             return std::vector<uint8_t>(text.begin(), text.end());
         }()},
    };
}

TEST_F(RawDecoderTest, BrokenAndOrdinaryTiffVariantsAreRefused) {
    for (const Variant& v : BrokenSynthetic()) {
        // Both flag words are tried, as half and full size, automatic and camera white balance
        // must all refuse the file.
        for (const uint32_t flags : {kPreview, kFullCameraWb}) {
            const Picture p = DecodeBytes(v.bytes, flags);
            EXPECT_FALSE(p) << v.what << ", flags " << flags;
        }
    }
}

TEST_F(RawDecoderTest, SizesOfARefusedFileAreThoseItsHeaderGave) {
    const std::vector<uint8_t> good = dng::Build({});
    // The header is whole and only the last two rows are gone, so the size is known: 64 x 48,
    // halved by kPreview to 32 x 24.
    const Picture cut = DecodeBytes(Cut(good, good.size() - 256), kPreview);
    EXPECT_FALSE(cut);
    EXPECT_EQ(cut.width, 32u);
    EXPECT_EQ(cut.height, 24u);
    const Picture text = DecodeBytes({'h', 'e', 'l', 'l', 'o'}, kPreview);
    EXPECT_FALSE(text);
    // ReadSource presets both sizes to 0xDEAD, so a 0 here was written by the decoder.
    EXPECT_EQ(text.width, 0u);
    EXPECT_EQ(text.height, 0u);
}

// Ordinary pictures as the kit writes them.
std::vector<uint8_t> KitWritten(const char* format) {
    constexpr uint32_t w = 40, h = 30;
    std::vector<uint8_t> rgb(w * h * 3);
    // The cast wraps the values at 256, for instance 37 * 7 = 259 becomes 3, which gives a varied
    // picture.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>(i * 7);
    const kit_support::Written written = kit_support::WriteToMemory([&](HISDEST dest) {
        // Compared as a std::string, since == on two char pointers would compare addresses. Any
        // name other than JPEG and PNG falls through to the TIFF writer.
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
        // An empty or tiny file would be refused for the wrong reason, so the writer's output is
        // checked first.
        ASSERT_GT(file.size(), 100u) << format;
        EXPECT_FALSE(DecodeBytes(file, kPreview)) << format;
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
        // Skips folders and the notes and tables kept beside the photos; the extensions are
        // matched in lower case only.
        if (!entry.is_regular_file() || ext == ".json" || ext == ".jsonl" || ext == ".md" ||
            ext == ".tsv")
            continue;
        ++files;
        // A file that cannot be opened also gives no picture, but DecodeFile reports that as a
        // failure of its own.
        EXPECT_FALSE(DecodeFile(entry.path().string(), kPreview)) << entry.path();
    }
    // Guards against a folder that exists but is nearly empty, where the loop would pass without
    // testing much.
    EXPECT_GT(files, 200u);
}

} // namespace
} // namespace rawtest
