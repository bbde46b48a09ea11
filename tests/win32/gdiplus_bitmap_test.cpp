/*
 * Exercises the Bitmap class: its sizes, access to pixels through LockBits and UnlockBits,
 * conversion to a GDI handle, and loading from TIFF files. Pixels are reached only between a lock
 * and its unlock, and a bitmap takes one lock at a time, so the two helpers below lock, copy and
 * unlock in one go and must not be called while a test holds a lock. The file tests write small
 * TIFFs into a folder of their own and compare the loaded pixels as 0xAARRGGBB values.
 */
#include "platform/win32/code_page.h"
#include "platform/win32/errors.h"
#include "platform/win32/gdiplus_bitmap.h"
#include "tiff_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform::gdiplus;

namespace {

// Reading fills the buffer with the bitmap's pixels at the lock; writing copies the buffer back at
// the unlock.
constexpr uint32_t kReadWrite = ImageLockModeRead | ImageLockModeWrite;

// The 32-bit ARGB pixels of a bitmap, rows from the top.
std::vector<uint32_t> ArgbPixels(Bitmap& bitmap) {
    // A null rectangle locks the whole bitmap, so Width and Height below are those of the bitmap.
    BitmapData data;
    bitmap.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data);
    std::vector<uint32_t> out;
    for (uint32_t y = 0; y < data.Height; ++y)
        for (uint32_t x = 0; x < data.Width; ++x) {
            // Rows are Stride bytes apart, which may be more than the pixels need, so the row
            // offset is taken from Stride and not from Width.
            const uint8_t* p = static_cast<uint8_t*>(data.Scan0) + y * data.Stride + x * 4;
            // Bytes lie in the order blue, green, red, alpha: 01 02 03 80 becomes 0x80030201.
            out.push_back(uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
        }
    bitmap.UnlockBits(&data);
    return out;
}

// Writes 0xRRGGBB pixels through a 24-bit lock of the whole bitmap.
void WriteRgb(Bitmap& bitmap, const std::vector<uint32_t>& rgb) {
    BitmapData data;
    bitmap.LockBits(nullptr, kReadWrite, PixelFormat24bppRGB, &data);
    for (uint32_t y = 0; y < data.Height; ++y)
        for (uint32_t x = 0; x < data.Width; ++x) {
            uint8_t* p = static_cast<uint8_t*>(data.Scan0) + y * data.Stride + x * 3;
            // The values are packed row by row with no padding, so `rgb` has to hold at least
            // Width * Height of them.
            const uint32_t c = rgb[y * data.Width + x];
            // The low byte of 0xRRGGBB is blue and goes first in memory.
            p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
        }
    bitmap.UnlockBits(&data);
}

} // namespace

TEST(GdiplusBitmap, NewBitmapIsTransparentBlackWithPixelBounds) {
    Bitmap bitmap(5, 3);
    EXPECT_EQ(bitmap.GetWidth(), 5u);
    EXPECT_EQ(bitmap.GetHeight(), 3u);
    // The start values differ from the expected ones, so a field that GetBounds leaves alone fails
    // the test.
    RectF bounds{-1, -1, -1, -1};
    Unit unit = UnitWorld;
    bitmap.GetBounds(&bounds, &unit);
    EXPECT_EQ(unit, UnitPixel);
    EXPECT_EQ(bounds.X, 0.0f);
    EXPECT_EQ(bounds.Y, 0.0f);
    EXPECT_EQ(bounds.Width, 5.0f);
    EXPECT_EQ(bounds.Height, 3.0f);
    EXPECT_EQ(ArgbPixels(bitmap), std::vector<uint32_t>(15, 0));
}

// The two errors are kept apart: a side of zero or less is a wrong argument, while a positive size
// that needs too much memory is reported as out of memory.
TEST(GdiplusBitmap, ImpossibleSizesRaise) {
    EXPECT_THROW(Bitmap(0, 1), platform::ArgumentError);
    EXPECT_THROW(Bitmap(1, 0), platform::ArgumentError);
    EXPECT_THROW(Bitmap(-2, 4), platform::ArgumentError);
    EXPECT_THROW(Bitmap(65536, 65536), platform::OutOfMemoryError) << "16 GiB of pixels";
    EXPECT_THROW(Bitmap(INT32_MAX, 1), platform::OutOfMemoryError) << "a row beyond 2 GiB";
}

// The 24-bit stride is width * 3 raised to a multiple of 4; what is written through a lock is
// in the bitmap after the unlock, opaque, and reads back through a new lock.
TEST(GdiplusBitmap, Lock24RoundTripForEveryStride) {
    // Widths 1 to 5 need 3, 6, 9, 12 and 15 bytes a row, raised to 4, 8, 12, 12 and 16.
    const int32_t expected_stride[] = {4, 8, 12, 12, 16};
    for (int32_t width = 1; width <= 5; ++width) {
        SCOPED_TRACE(width);
        const int32_t height = 3;
        Bitmap bitmap(width, height);
        std::vector<uint32_t> rgb;
        // Pixel i gets red i + 1, green twice and blue three times that. The last of 15 pixels is
        // 15, 30, 45, so no channel runs into the next and every pixel differs.
        for (int32_t i = 0; i < width * height; ++i)
            rgb.push_back(uint32_t(0x10203 * (i + 1)) & 0xFFFFFF);
        WriteRgb(bitmap, rgb);

        BitmapData data;
        bitmap.LockBits(nullptr, ImageLockModeRead, PixelFormat24bppRGB, &data);
        EXPECT_EQ(data.Stride, expected_stride[width - 1]);
        EXPECT_EQ(data.Width, uint32_t(width));
        EXPECT_EQ(data.Height, uint32_t(height));
        EXPECT_EQ(data.PixelFormat, PixelFormat24bppRGB);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* p = static_cast<uint8_t*>(data.Scan0) + y * data.Stride + x * 3;
                const uint32_t c = rgb[size_t(y * width + x)];
                EXPECT_EQ(p[0], uint8_t(c)) << x << "," << y;
                EXPECT_EQ(p[1], uint8_t(c >> 8));
                EXPECT_EQ(p[2], uint8_t(c >> 16));
            }
        // ArgbPixels takes a lock of its own, which would raise an error while this one is held.
        bitmap.UnlockBits(&data);

        std::vector<uint32_t> argb = ArgbPixels(bitmap);
        // The bitmap started out transparent, so the alpha of 0xFF comes from writing through a
        // format that has no alpha.
        for (size_t i = 0; i < argb.size(); ++i)
            EXPECT_EQ(argb[i], 0xFF000000u | rgb[i]) << i;
    }
}

TEST(GdiplusBitmap, RedPixelBytesAreBlueGreenRed) {
    Bitmap bitmap(1, 1);
    WriteRgb(bitmap, {0xFF0000});
    BitmapData data;
    bitmap.LockBits(nullptr, ImageLockModeRead, PixelFormat24bppRGB, &data);
    const auto* p = static_cast<const uint8_t*>(data.Scan0);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 255);
    bitmap.UnlockBits(&data);
}

TEST(GdiplusBitmap, RectangleLockTouchesOnlyTheRectangle) {
    Bitmap bitmap(4, 3);
    // X, Y, Width and Height: columns 1 and 2 of rows 1 and 2.
    const Rect rect{1, 1, 2, 2};
    BitmapData data;
    bitmap.LockBits(&rect, ImageLockModeWrite, PixelFormat32bppARGB, &data);
    // The stride belongs to the locked rectangle: 2 pixels of 4 bytes, not the 16 bytes of a full
    // row.
    EXPECT_EQ(data.Stride, 8);
    // Pixel i of the rectangle is in row i / 2 and column i % 2; the last, i = 3, is at byte 8 + 4
    // = 12.
    for (uint32_t i = 0; i < 4; ++i)
        std::memcpy(static_cast<uint8_t*>(data.Scan0) + (i / 2) * 8 + (i % 2) * 4,
                    "\x01\x02\x03\x80", 4);
    bitmap.UnlockBits(&data);
    const uint32_t c = 0x80030201, o = 0;
    // In rows of four, the rectangle covers the indices 5, 6, 9 and 10; the others stay
    // transparent black.
    EXPECT_EQ(ArgbPixels(bitmap), (std::vector<uint32_t>{o, o, o, o, o, c, c, o, o, c, c, o}));

    // A lock for reading only writes nothing back.
    bitmap.LockBits(&rect, ImageLockModeRead, PixelFormat24bppRGB, &data);
    // Two 24-bit pixels take 6 bytes, raised to a stride of 8, so 16 bytes are overwritten in the
    // buffer.
    std::memset(data.Scan0, 0xFF, size_t(data.Stride) * data.Height);
    bitmap.UnlockBits(&data);
    EXPECT_EQ(ArgbPixels(bitmap)[5], c);
}

TEST(GdiplusBitmap, LockMisuseRaises) {
    Bitmap bitmap(4, 3);
    BitmapData data;
    // In turn: left of the bitmap, 3 + 2 beyond the width 4, 2 + 2 beyond the height 3, and an
    // empty width. In the last, 1 + INT32_MAX overflows a 32-bit integer, so a bounds check that
    // adds the two that way could not be relied on.
    for (const Rect rect : {Rect{-1, 0, 2, 2}, Rect{3, 0, 2, 1}, Rect{0, 2, 1, 2}, Rect{0, 0, 0, 1},
                            Rect{1, 1, INT32_MAX, 1}})
        EXPECT_THROW(bitmap.LockBits(&rect, kReadWrite, PixelFormat24bppRGB, &data),
                     platform::ArgumentError)
            << rect.X << "," << rect.Y << " " << rect.Width << "x" << rect.Height;
    EXPECT_THROW(bitmap.LockBits(nullptr, kReadWrite, 0x30101, &data), platform::ArgumentError);
    // A mode of 0 asks for neither reading nor writing.
    EXPECT_THROW(bitmap.LockBits(nullptr, 0, PixelFormat24bppRGB, &data), platform::ArgumentError);
    // This also shows that none of the refused locks above left the bitmap locked.
    EXPECT_THROW(bitmap.UnlockBits(&data), platform::ArgumentError) << "nothing is locked";

    bitmap.LockBits(nullptr, kReadWrite, PixelFormat24bppRGB, &data);
    BitmapData other;
    // The second lock is refused even with a BitmapData of its own, and the first stays in force.
    EXPECT_THROW(bitmap.LockBits(nullptr, kReadWrite, PixelFormat24bppRGB, &other),
                 platform::ArgumentError);
    // An unlock has to name the BitmapData of the current lock. The refusal does not end that
    // lock, so the right unlock still works on the next line.
    EXPECT_THROW(bitmap.UnlockBits(&other), platform::ArgumentError);
    bitmap.UnlockBits(&data);
    bitmap.LockBits(nullptr, kReadWrite, PixelFormat24bppRGB, &other); // free again
    bitmap.UnlockBits(&other);
}

TEST(GdiplusBitmap, HandleIsCompositedOverTheBackground) {
    Bitmap bitmap(3, 1);
    BitmapData data;
    bitmap.LockBits(nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &data);
    // Opaque blue, transparent red, half-transparent white; bytes blue, green, red, alpha.
    std::memcpy(data.Scan0,
                "\xFF\x00\x00\xFF"
                "\x00\x00\xFF\x00"
                "\xFF\xFF\xFF\x80",
                12);
    bitmap.UnlockBits(&data);

    const size_t before = GdiLiveObjects();
    HBITMAP handle = bitmap.GetHBITMAP(0xFF204060); // background red 0x20, green 0x40, blue 0x60
    GdiBitmapPixels pixels{};
    ASSERT_NE(GdiGetBitmapPixels(handle, &pixels), 0);
    EXPECT_EQ(pixels.width, 3u);
    EXPECT_EQ(pixels.height, 1u);
    // Mixes one channel at alpha 128 of 255; adding 127 rounds to the nearest value. White over
    // the background blue 0x60 gives (255 * 128 + 96 * 127 + 127) / 255 = 176.
    const auto blend = [](int fg, int bg) { return uint8_t((fg * 128 + bg * 127 + 127) / 255); };
    // Opaque blue hides the background, the transparent pixel shows nothing else, and the last is
    // mixed. The fourth byte is 0xFF each time, since the result has no transparency left.
    const std::vector<uint8_t> expected = {0xFF,
                                           0x00,
                                           0x00,
                                           0xFF,
                                           0x60,
                                           0x40,
                                           0x20,
                                           0xFF,
                                           blend(255, 0x60),
                                           blend(255, 0x40),
                                           blend(255, 0x20),
                                           0xFF};
    EXPECT_EQ(std::vector<uint8_t>(pixels.bgrx, pixels.bgrx + 12), expected);
    // The handle belongs to the caller, and the bitmap's own destruction is not relied on to free
    // it.
    EXPECT_NE(DeleteObject(handle), 0);
    EXPECT_EQ(GdiLiveObjects(), before);
}

// Gives each test a folder for its TIFF files, named after the process and the test so that
// parallel runs do not share it, and removes it afterwards.
class GdiplusFromFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("orvo_bitmap_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
    std::wstring WriteBytes(const std::string& name, const std::string& bytes) const {
        // The temporary stream closes at the end of the statement, so FromFile finds the complete
        // file.
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return platform::AnsiToWide(PathOf(name));
    }

    fs::path dir_;
};

// A 5 x 3 picture of distinct colours in several of the layouts photo TIFFs come in.
TEST_F(GdiplusFromFile, ReadsTiffLayouts) {
    const uint32_t width = 5, height = 3;
    std::vector<uint8_t> rgb, grey;
    for (uint32_t i = 0; i < width * height; ++i) {
        // With i at most 14 the samples stay within 8 bits: the last pixel is 238, 129, 73 and the
        // last grey 224, so nothing wraps and the colours stay distinct.
        rgb.insert(rgb.end(), {uint8_t(i * 17), uint8_t(255 - i * 9), uint8_t(i * 5 + 3)});
        grey.push_back(uint8_t(i * 16));
    }
    struct Case {
        const char* name;
        uint16_t samples;
        fixture::TiffLayout layout;
    };
    // A layout names only the fields that differ from the defaults of TiffLayout; an empty pair of
    // braces takes them all.
    const Case cases[] = {
        {"rgb8", 3, {}},
        {"rgb8 lzw", 3, {.compression = COMPRESSION_LZW}},
        {"rgb8 deflate tiled", 3, {.compression = COMPRESSION_ADOBE_DEFLATE, .tiled = true}},
        {"rgb16", 3, {.bits = 16}},
        {"grey8", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes to the same path, so the bitmap has to come from the file as it is
        // now.
        const std::string path = PathOf("picture.tif");
        fixture::WriteTiff(path, width, height, c.samples, c.samples == 3 ? rgb : grey, c.layout);
        std::unique_ptr<Bitmap> bitmap = Bitmap::FromFile(platform::AnsiToWide(path));
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->GetWidth(), width);
        EXPECT_EQ(bitmap->GetHeight(), height);
        const std::vector<uint32_t> argb = ArgbPixels(*bitmap);
        for (uint32_t i = 0; i < width * height; ++i) {
            // Multiplying by 0x010101 repeats the grey in all three channels: grey 32 gives
            // 0xFF202020.
            const uint32_t expected = c.samples == 3
                                          ? 0xFF000000u | uint32_t(rgb[i * 3]) << 16 |
                                                uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2]
                                          : 0xFF000000u | 0x010101u * grey[i];
            EXPECT_EQ(argb[i], expected) << i;
        }
    }
}

TEST_F(GdiplusFromFile, BottomUpFileIsTurnedTopDown) {
    const std::string path = PathOf("bottom-up.tif");
    // Stored rows: red, then blue; the orientation tag puts the first stored row at the bottom.
    fixture::WriteTiff(path, 1, 2, 3, {255, 0, 0, 0, 0, 255}, {.orientation = ORIENTATION_BOTLEFT});
    std::unique_ptr<Bitmap> bitmap = Bitmap::FromFile(platform::AnsiToWide(path));
    // Blue was stored last and comes out first, as rows of a Bitmap run from the top.
    EXPECT_EQ(ArgbPixels(*bitmap), (std::vector<uint32_t>{0xFF0000FF, 0xFFFF0000}));
}

TEST_F(GdiplusFromFile, AlphaStaysStraight) {
    const std::string path = PathOf("alpha.tif");
    fixture::WriteTiff(path, 3, 1, 4, {200, 100, 50, 128, 10, 20, 30, 255, 90, 90, 90, 0});
    // The bitmap is a temporary that lives until the end of this statement, long enough for
    // ArgbPixels to copy its pixels.
    const std::vector<uint32_t> argb = ArgbPixels(*Bitmap::FromFile(platform::AnsiToWide(path)));
    ASSERT_EQ(argb.size(), 3u);
    EXPECT_EQ(argb[0] >> 24, 128u);
    // libtiff hands the colours premultiplied; taking them back apart loses at most one step.
    EXPECT_NEAR(int(argb[0] >> 16 & 0xFF), 200, 1);
    // Green 100 at alpha 128 is premultiplied to about 50.2 and kept as 50; taken back, 50 * 255 /
    // 128 is 99.6, hence the tolerance of 1.
    EXPECT_NEAR(int(argb[0] >> 8 & 0xFF), 100, 1);
    EXPECT_NEAR(int(argb[0] & 0xFF), 50, 1);
    // At full alpha nothing is scaled, so 10, 20, 30 must come back exactly.
    EXPECT_EQ(argb[1], 0xFF0A141Eu);
    // Premultiplying by an alpha of 0 wipes out the colour, so only the alpha can be checked.
    EXPECT_EQ(argb[2] >> 24, 0u);
}

TEST_F(GdiplusFromFile, FileCutShortKeepsWhatIsThere) {
    // 4 x 2 grey in two strips of one row, the second strip missing: the picture keeps its size
    // and its first row (libtiff fills the missing strip from the last one it read).
    const std::wstring path =
        WriteBytes("cut.tif", fixture::GreyTiffBytes(4, 2, "\x40\x40\x40\x40", 1));
    const std::vector<uint32_t> argb = ArgbPixels(*Bitmap::FromFile(path));
    ASSERT_EQ(argb.size(), 8u);
    // Only the first row is compared, because what fills the second is up to libtiff.
    EXPECT_EQ(std::vector<uint32_t>(argb.begin(), argb.begin() + 4),
              std::vector<uint32_t>(4, 0xFF404040));
    // With nothing of the picture there, there is no picture.
    EXPECT_THROW(Bitmap::FromFile(WriteBytes("bare.tif", fixture::GreyTiffBytes(4, 2, ""))),
                 platform::FormatError);
}

TEST_F(GdiplusFromFile, RefusesWhatIsNotATiffPicture) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The JPEG start contains zero bytes, so its length is given. The huge file claims 65535 x
    // 65535 pixels but holds one byte of them.
    const Case cases[] = {
        {"empty.tif", ""},
        {"jpeg.tif", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11)},
        {"text.tif", "key=value\n"},
        {"huge.tif", fixture::GreyTiffBytes(65535, 65535, "\x01")},
        {"zero.tif", fixture::GreyTiffBytes(0, 4, "")},
    };
    for (const Case& c : cases) {
        const std::wstring path = WriteBytes(c.name, c.bytes);
        // Only FormatError is caught. If the huge size ended in OutOfMemoryError or the zero width
        // in ArgumentError, the exception would leave the test and fail it.
        try {
            Bitmap::FromFile(path);
            // ADD_FAILURE lets the loop go on to the remaining files, where FAIL would return from
            // the test.
            ADD_FAILURE() << c.name << " was read";
        } catch (const platform::FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
        }
    }
}

TEST_F(GdiplusFromFile, MissingFileOrFolderIsAnIOError) {
    const std::wstring missing = platform::AnsiToWide(PathOf("n\u00e9ant.tif"));
    try {
        Bitmap::FromFile(missing);
        FAIL();
    } catch (const platform::IOError& e) {
        // The name has an accented letter, so this also checks its way through wide characters and
        // back.
        EXPECT_NE(std::string(e.what()).find(platform::WideToAnsi(missing)), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
    }
    // A folder exists but cannot be read as a file, which counts as an input error and not as a
    // bad format.
    EXPECT_THROW(Bitmap::FromFile(dir_.wstring()), platform::IOError);
}
