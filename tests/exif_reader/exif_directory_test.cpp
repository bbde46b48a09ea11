// The EXIF block: header checks, the directory walk and its links, value conversion, and what
// each tag stores in the record.
#include "decode_support.h"
#include "exif_reader/exif.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

using namespace jpeg_builder;

// What one parse left behind, copied out so that it outlives the reader. The payload is gone by
// the time a test looks, so info.ThumbnailData must not be followed; thumbnailAt is what tests
// compare.
struct Parsed {
    bool ok = false;
    std::string error;
    tag_ExifInfo info{};
    int32_t pixelWidth = 0;
    long thumbnailAt = -1; // offset of ThumbnailData in the TIFF block
};

// process_EXIF over `payload` (an APP1 payload starting "Exif\0\0").
Parsed ParseBlock(Bytes payload, bool asCamerasWrite = false) {
    // A new reader for each call, so no message or value carries over from an earlier block.
    Cexif reader;
    reader.ReadAsCamerasWrite = asCamerasWrite;
    Parsed p;
    p.ok = reader.process_EXIF(payload.data(), static_cast<uint32_t>(payload.size()));
    p.error = reader.LastError;
    p.info = *reader.Info;
    p.pixelWidth = reader.ExifPixelWidth;
    // The 6 bytes of "Exif\0\0" are taken off because TIFF offsets count from the byte-order mark
    // behind them. Without a thumbnail the -1 stays.
    if (p.info.ThumbnailData != nullptr)
        p.thumbnailAt = p.info.ThumbnailData - (payload.data() + 6);
    return p;
}

// Reads by the strict rules, as RunIfd0 does; a test of the other mode calls ParseBlock itself.
Parsed RunTiff(const Tiff& tiff) {
    return ParseBlock(ExifPayload(tiff));
}

// The second list goes into the EXIF sub-directory, so its entries are reached through a link from
// IFD0.
Parsed RunIfd0(Order order, std::vector<Entry> ifd0, std::vector<Entry> exif = {}) {
    return ParseBlock(ExifPayload(order, std::move(ifd0), std::move(exif)));
}

// Takes a string_view because the headers contain NUL bytes: cases give the length, as in
// {"Exif\0\0", 6}, where a plain C string would end after "Exif".
Bytes Payload(std::string_view head) {
    return Text(head);
}

// ---- Header ----

struct HeaderCase {
    // Becomes part of the test's name, so it must be unique in the suite and made of letters,
    // digits and underscores.
    const char* name;
    Bytes payload;
    const char* error; // "" when accepted
};

class Header : public testing::TestWithParam<HeaderCase> {};

TEST_P(Header, IsCheckedStepByStep) {
    const Parsed p = ParseBlock(GetParam().payload);
    // Ties the two results together: a payload is accepted exactly when its case expects no
    // message.
    EXPECT_EQ(p.ok, *GetParam().error == '\0');
    EXPECT_EQ(p.error, GetParam().error);
}

// A little-endian header with first-directory offset `first`, then an empty IFD0.
Bytes WithFirstOffset(uint32_t first) {
    Tiff tiff(Order::Little);
    tiff.AddDirectory({});
    // Rewrites the header field alone; the directory stays where the builder put it.
    tiff.SetFirstOffset(first);
    return ExifPayload(tiff);
}

// The first-offset cases bracket the strict range: 8 and 16 pass, 7 and 18 do not. 0xFFFFFFF8 is
// -8 when read as signed, so a signed test of the upper bound alone would let it through. In
// BigEndian42ReadLittle the bytes 2A 00 after MM read as 0x2A00, which is 10752 and not 42.
INSTANTIATE_TEST_SUITE_P(
    Payloads, Header,
    testing::Values(
        // A payload cut short fails at the first step that lacks its bytes.
        HeaderCase{"OnlyExif", Payload("Exif"), "Incorrect Exif header"},
        HeaderCase{"OnlyIdentifier", Payload({"Exif\0\0", 6}), "Invalid Exif alignment marker."},
        HeaderCase{"OnlyByteOrder", Payload({"Exif\0\0II", 8}), "Invalid Exif start (1)"},
        HeaderCase{"NoFirstOffset", Payload({"Exif\0\0II*\0\x08\0\0", 13}),
                   "Suspicious offset of first IFD value"},
        HeaderCase{"WrongIdentifier", Payload({"Exif\0XII*\0\x08\0\0\0\0\0", 16}),
                   "Incorrect Exif header"},
        HeaderCase{"MixedByteOrder", Payload({"Exif\0\0IM*\0\x08\0\0\0\0\0", 16}),
                   "Invalid Exif alignment marker."},
        HeaderCase{"Not42", Payload({"Exif\0\0II+\0\x08\0\0\0\0\0", 16}), "Invalid Exif start (1)"},
        HeaderCase{"BigEndian42ReadLittle", Payload({"Exif\0\0MM*\0\0\0\0\x08\0\0", 16}),
                   "Invalid Exif start (1)"},
        HeaderCase{"FirstOffset7", WithFirstOffset(7), "Suspicious offset of first IFD value"},
        HeaderCase{"FirstOffset18", WithFirstOffset(18), "Suspicious offset of first IFD value"},
        HeaderCase{"FirstOffsetNegative", WithFirstOffset(0xFFFFFFF8),
                   "Suspicious offset of first IFD value"},
        HeaderCase{"FirstOffset8", WithFirstOffset(8), ""},
        HeaderCase{"FirstOffset16", WithFirstOffset(16), ""}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Header, DirectoryIsReadRightAfterTheHeaderWhateverTheOffset) {
    Tiff tiff(Order::Big);
    tiff.AddDirectory({Ascii(0x0110, "At8")});
    // The header now names 16 while the directory still stands at 8. Finding the model shows that
    // the strict reading checks this offset but does not follow it.
    tiff.SetFirstOffset(16);
    const Parsed p = RunTiff(tiff);
    EXPECT_TRUE(p.ok);
    EXPECT_STREQ(p.info.CameraModel, "At8");
}

// Reading as cameras write, IFD0 is read where the header says, past the header and inside the
// block.
TEST(Header, AsCamerasWriteTheFirstDirectoryIsReadWhereTheHeaderSays) {
    Tiff tiff(Order::Big);
    tiff.AddDirectory({Ascii(0x0110, "decoy")});
    tiff.AddDirectory({Ascii(0x0110, "real")});
    Bytes block = tiff.Build();
    const char decoy[] = "decoy";
    // Finds the decoy text by its 6 bytes, the closing NUL included. The result is an offset from
    // the start of the TIFF block, as the header needs it.
    const auto at = std::search(block.begin(), block.end(), decoy, decoy + 6) - block.begin();
    const auto patched = [&](uint32_t first) {
        Bytes b = block;
        // Bytes 4 to 7 of the TIFF header hold the first-directory offset, written here high byte
        // first to match Order::Big.
        for (int i = 0; i < 4; ++i)
            b[4 + i] = static_cast<uint8_t>(first >> (24 - 8 * i));
        return Cat({Text({"Exif\0\0", 6}), b});
    };
    // The second directory follows the decoy text on an even offset. Text at 26 ends at 32, which
    // stays 32; text at 27 would end at 33 and give 34. A change in how the builder lays out
    // values breaks this sum.
    const uint32_t second = static_cast<uint32_t>((at + 6 + 1) & ~1);
    // The same bytes fail the strict reading, since this offset lies beyond the 16 it accepts.
    EXPECT_EQ(ParseBlock(patched(second)).error, "Suspicious offset of first IFD value");
    const Parsed p = ParseBlock(patched(second), true);
    EXPECT_TRUE(p.ok);
    EXPECT_STREQ(p.info.CameraModel, "real");
    EXPECT_EQ(ParseBlock(patched(7), true).error, "Suspicious offset of first IFD value");
    // One past the end gets through the header check and is stopped by the directory's own size
    // check, hence the other message.
    EXPECT_EQ(ParseBlock(patched(static_cast<uint32_t>(block.size()) + 1), true).error,
              "Illegally sized directory");
}

// ---- The camera's example, in both byte orders ----

TEST(Values, MakeModelAndExposureThroughTheExifSubDirectory) {
    // Both byte orders must give identical fields, so a value swapped wrongly shows up in one of
    // the two passes.
    for (Order order : {Order::Big, Order::Little}) {
        const Parsed p =
            RunIfd0(order, {Ascii(0x010F, "Maker Inc."), Ascii(0x0110, "Model 5")},
                    {Rational(0x829A, 1, 125), Rational(0x829D, 56, 10), Short(0x8827, 200),
                     Ascii(0x9003, "2021:06:01 12:30:45"), Rational(0x920A, 35, 1),
                     Short(0x9209, 0x19), Raw(0x9000, kUndefined, 4, Text("0230"))});
        EXPECT_TRUE(p.ok);
        EXPECT_STREQ(p.info.CameraMake, "Maker Inc.");
        EXPECT_STREQ(p.info.CameraModel, "Model 5");
        // Compared exactly: 1/125 must come out as the float nearest to 0.008, with no tolerance
        // for a rougher calculation.
        EXPECT_EQ(p.info.ExposureTime, 0.008f);
        EXPECT_EQ(p.info.FNumber, 5.6f);
        EXPECT_EQ(p.info.IsoSpeed, 200);
        EXPECT_STREQ(p.info.DateTimeOriginal, "2021:06:01 12:30:45");
        EXPECT_EQ(p.info.FocalLength, 35.0f);
        EXPECT_EQ(p.info.FlashFired, 1);
        EXPECT_STREQ(p.info.ExifVersion, "0230");
    }
}

TEST(Values, NumbersOfEveryField) {
    const Parsed p = RunIfd0(
        Order::Little, {Rational(0x011A, 300, 1), Rational(0x011B, 72, 1), Short(0x0128, 3)},
        {Short(0x8822, 2), Short(0x9102, 4), SRational(0x9203, -25, 10), SRational(0x9204, -2, 3),
         Rational(0x9206, 7, 2), Short(0x9207, 5), Short(0x9208, 10), Rational(0xA20E, 2000, 1),
         Rational(0xA20F, 1000, 1), Short(0xA210, 4)});
    EXPECT_EQ(p.info.XResolution, 300.0f);
    EXPECT_EQ(p.info.YResolution, 72.0f);
    // Resolution units are stored as a length in inches: code 3, the centimetre, gives 1 / 2.54,
    // and code 4 below, the millimetre, 1 / 25.4.
    EXPECT_EQ(p.info.ResolutionUnit, static_cast<float>(1 / 2.54));
    EXPECT_EQ(p.info.ExposureProgram, 2);
    EXPECT_EQ(p.info.CompressedBitsPerPixel, 4);
    EXPECT_EQ(p.info.Brightness, -2.5f);
    // The quotient is formed in double and then narrowed, so the expected value takes the same
    // path to match to the last bit.
    EXPECT_EQ(p.info.ExposureBias, static_cast<float>(-2.0 / 3));
    EXPECT_EQ(p.info.SubjectDistance, 3.5f);
    EXPECT_EQ(p.info.MeteringMode, 5);
    EXPECT_EQ(p.info.LightSource, 10);
    EXPECT_EQ(p.info.FocalPlaneXRes, 2000.0f);
    EXPECT_EQ(p.info.FocalPlaneYRes, 1000.0f);
    EXPECT_EQ(p.info.FocalPlaneUnit, static_cast<float>(1 / 25.4));
}

TEST(Values, UnitFactorsHaveTheirSinglePrecisionBits) {
    // In order: 1 for codes 1 and 2, then 1/2.54, 1/25.4 and 1/25400 as floats.
    const uint32_t bits[] = {0x3F800000, 0x3F800000, 0x3EC99326, 0x3D214285, 0x3825214D};
    for (uint16_t code = 1; code <= 5; ++code) {
        const Parsed p = RunIfd0(Order::Big, {Short(0x0128, code)});
        uint32_t got;
        // Copies the bits out, since reading a float through an integer pointer is undefined
        // behaviour.
        std::memcpy(&got, &p.info.ResolutionUnit, 4);
        EXPECT_EQ(got, bits[code - 1]) << code;
    }
    // Any other code leaves the field as it was: the second one of these is ignored.
    EXPECT_EQ(RunIfd0(Order::Big, {Short(0x0128, 6)}).info.ResolutionUnit, 0.0f);
    // An unknown code after a known one must not reset it: the factor of code 3 remains.
    EXPECT_EQ(RunIfd0(Order::Big, {Short(0x0128, 3), Short(0x0128, 6)}).info.ResolutionUnit,
              static_cast<float>(1 / 2.54));
}

TEST(Values, SensorWidthFromFocalPlaneResolutionAndPixelWidth) {
    // The width is pixels times unit over resolution: 3000 * 1 / 2000 = 1.5 inches. Using the
    // height of 2000 by mistake would give 1.0.
    const Parsed p = RunIfd0(
        Order::Little, {},
        {Long(0xA002, 3000), Long(0xA003, 2000), Rational(0xA20E, 2000, 1), Short(0xA210, 2)});
    EXPECT_EQ(p.pixelWidth, 3000);
    EXPECT_EQ(p.info.SensorWidth, 1.5f);
    // No focal plane resolution: no sensor width.
    EXPECT_EQ(RunIfd0(Order::Little, {}, {Long(0xA002, 3000)}).info.SensorWidth, 0.0f);
}

TEST(Values, ApexValuesCountOnlyWithoutAPlainValueBefore) {
    // APEX values are powers of two: a shutter value of 8 is 2^-8 = 0.00390625 s, and an aperture
    // value of 5 is 2^(5/2), about 5.657.
    const Parsed apex = RunIfd0(Order::Big, {}, {SRational(0x9201, 8, 1), Rational(0x9202, 5, 1)});
    EXPECT_EQ(apex.info.ExposureTime, 0.00390625f);
    EXPECT_EQ(apex.info.FNumber, 5.656854152679443f);

    // The maximum aperture alone also fills FNumber: 2^(4/2) = 4.
    const Parsed maxAperture = RunIfd0(Order::Big, {}, {Rational(0x9205, 4, 1)});
    EXPECT_EQ(maxAperture.info.FNumber, 4.0f);

    // IFD0 stores 1/60 and 2.8 before the sub-directory is read, so the APEX entries there find
    // both fields filled and must leave them.
    const Parsed plainFirst =
        RunIfd0(Order::Big, {Rational(0x829A, 1, 60), Rational(0x829D, 28, 10)},
                {SRational(0x9201, 8, 1), Rational(0x9202, 5, 1)});
    EXPECT_EQ(plainFirst.info.ExposureTime, static_cast<float>(1.0 / 60));
    EXPECT_EQ(plainFirst.info.FNumber, 2.8f);
}

TEST(Values, IsoSpeedSmallValueRule) {
    struct Case {
        Entry entry;
        // The strict result: a stored value below 50 is multiplied by 200, so 49 becomes 9800
        // while 50 stays 50.
        int32_t iso;
        int32_t asStored; // reading as cameras write
    };
    // The last case gives -20000000 * 200 = -4000000000, below the smallest int32_t, and must stop
    // at that limit instead of wrapping. The smallest value is spelt -2147483647 - 1 because
    // 2147483648 does not fit an int literal.
    const Case cases[] = {
        {Short(0x8827, 2), 400, 2},
        {Short(0x8827, 32), 6400, 32}, // a phone in bright light
        {Short(0x8827, 49), 9800, 49},
        {Short(0x8827, 50), 50, 50},
        {Short(0x8827, 64), 64, 64},
        {SShort(0x8827, -1), -200, -1},
        // The multiplication is done wide and saturated.
        {SLong(0x8827, -2147483647 - 1), std::numeric_limits<int32_t>::min(),
         std::numeric_limits<int32_t>::min()},
        {SLong(0x8827, -20000000), std::numeric_limits<int32_t>::min(), -20000000},
    };
    for (const Case& c : cases) {
        // One payload serves both readings, so the difference in the result comes from the mode
        // alone.
        const Bytes payload = ExifPayload(Order::Little, {}, {c.entry});
        EXPECT_EQ(ParseBlock(payload).info.IsoSpeed, c.iso) << c.iso;
        EXPECT_EQ(ParseBlock(payload, true).info.IsoSpeed, c.asStored) << c.asStored;
    }
}

TEST(Values, OrientationOutOfRangeIsZeroAndTheBlockStillCounts) {
    // 0 and 9 lie just outside the valid range of 1 to 8, and 65535 is the largest a SHORT can
    // hold.
    for (uint16_t value : {uint16_t{0}, uint16_t{9}, uint16_t{65535}}) {
        const Parsed p = RunIfd0(Order::Big, {Short(0x0112, value), Ascii(0x0110, "After")});
        EXPECT_TRUE(p.ok);
        // The message is left behind although the parse succeeds, so a caller cannot take a
        // non-empty LastError as failure.
        EXPECT_EQ(p.error, "Undefined rotation value");
        EXPECT_EQ(p.info.Orientation, 0);
        EXPECT_STREQ(p.info.CameraModel, "After");
    }
    const Parsed six = RunIfd0(Order::Big, {Short(0x0112, 6)});
    EXPECT_EQ(six.info.Orientation, 6);
    EXPECT_EQ(six.error, "");
}

TEST(Values, FlashFiredFromTheLowThreeBits) {
    // The value is masked with 7 and fired means not zero: 0x19 & 7 = 1 fires, while 0x18 and 0x58
    // have other bits set but give 0.
    for (auto [value, fired] :
         {std::pair{0x00, 0}, {0x01, 1}, {0x10, 0}, {0x18, 0}, {0x19, 1}, {0x05, 1}, {0x58, 0}}) {
        EXPECT_EQ(RunIfd0(Order::Little, {}, {Short(0x9209, uint16_t(value))}).info.FlashFired,
                  fired)
            << value;
    }
}

// Doubles as little-endian bytes, for conversions to integers at the limits.
Bytes DoubleBytes(double d) {
    Bytes b(8);
    // Copies the machine's own byte order, so the result is little-endian on a little-endian
    // machine and belongs in Order::Little blocks.
    std::memcpy(b.data(), &d, 8);
    return b;
}

TEST(Values, IntegersSaturateAndNotANumberIsZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        int32_t program;
    };
    // Converting NaN or 1e20 straight to int32_t is undefined in C++, so the reader has to handle
    // them itself. Values in range lose their fraction towards zero: -2.9 gives -2.
    const Case cases[] = {{nan, 0},
                          {1e20, std::numeric_limits<int32_t>::max()},
                          {-1e20, std::numeric_limits<int32_t>::min()},
                          {-2.9, -2},
                          {2.9, 2}};
    for (const Case& c : cases) {
        // Puts a DOUBLE into a tag that normally holds a SHORT; the conversion follows the type in
        // the entry and not the tag.
        const Parsed p =
            RunIfd0(Order::Little, {}, {Raw(0x8822, kDouble, 1, DoubleBytes(c.value))});
        EXPECT_EQ(p.info.ExposureProgram, c.program) << c.value;
    }
}

TEST(Values, TextsStopAtTheirFieldSizeTheirCountAndNul) {
    const std::string longText(700, 'c');
    const Parsed p = RunIfd0(Order::Little,
                             {Ascii(0x010E, longText), Ascii(0x010F, std::string(40, 'm')),
                              Ascii(0x0110, std::string(45, 'n'))},
                             {Ascii(0x9003, "2020:01:02 03:04:05 and more")});
    // Each text is longer than its field: 700 characters are cut to 500, 40 to 31, 45 to 39, and
    // the date to its 19 characters. Comparing whole strings also shows that each cut text is
    // terminated.
    EXPECT_EQ(std::string(p.info.Comment), std::string(500, 'c'));
    EXPECT_EQ(std::string(p.info.CameraMake), std::string(31, 'm'));
    EXPECT_EQ(std::string(p.info.CameraModel), std::string(39, 'n'));
    EXPECT_STREQ(p.info.DateTimeOriginal, "2020:01:02 03:04:05");

    // A count shorter than the bytes: the copy ends at the count, not in the next value.
    const Parsed counted = RunIfd0(Order::Big, {Raw(0x010F, kAscii, 3, Text("abcd")),
                                                Raw(0x0110, kAscii, 10, Text("0123456789XYZ"))});
    // Three bytes fit in the entry's own 4-byte value field, whereas ten are stored elsewhere and
    // reached by offset, so the count is tested on both routes.
    EXPECT_STREQ(counted.info.CameraMake, "abc");
    EXPECT_STREQ(counted.info.CameraModel, "0123456789");
    // A NUL ends it earlier; a count of 0 copies nothing.
    const Parsed nul = RunIfd0(Order::Big, {Raw(0x010F, kAscii, 8, Text({"ab\0cdefg", 8})),
                                            Raw(0x0110, kAscii, 0, Text("xyz"))});
    EXPECT_STREQ(nul.info.CameraMake, "ab");
    EXPECT_STREQ(nul.info.CameraModel, "");
}

TEST(Values, ComponentCountZeroReadsTheValueFieldWhenInsideTheBlock) {
    // ISO SHORT of no components: the bytes in the entry's value field.
    EXPECT_EQ(RunIfd0(Order::Little, {}, {Raw(0x8827, kShort, 0, {100, 0, 0, 0})}).info.IsoSpeed,
              100);
    // A RATIONAL of no components as the last entry of a block that ends after the entry:
    // its 8 bytes would pass the end, so it converts to 0.
    Bytes payload = ExifPayload(Order::Little, {Raw(0x829D, kRational, 0, {1, 0, 0, 0})});
    // Now the block ends with the 4 bytes of the value field, half of what a RATIONAL needs. With
    // the next-directory field left in, all 8 bytes would lie inside the block and the bound would
    // go untested.
    payload.erase(payload.end() - 4, payload.end()); // no next-directory field either
    const Parsed p = ParseBlock(payload);
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.info.FNumber, 0.0f);
}

TEST(Values, CommentIsEmptiedByTheBlockAndFlashReset) {
    // Works on the reader directly, because ParseBlock makes its own and leaves no chance to fill
    // fields beforehand.
    Cexif reader;
    std::strcpy(reader.Info->Comment, "from a comment section");
    reader.Info->FlashFired = 1;
    Bytes payload = ExifPayload(Order::Little, {Ascii(0x0110, "M")});
    ASSERT_TRUE(reader.process_EXIF(payload.data(), static_cast<uint32_t>(payload.size())));
    // The block holds neither a comment nor a flash entry, so these values can only come from the
    // reset done by process_EXIF.
    EXPECT_STREQ(reader.Info->Comment, "");
    EXPECT_EQ(reader.Info->FlashFired, 0);
}

// ---- ConvertAnyFormat ----

TEST(Convert, EveryFormat) {
    // One raw value with its TIFF type number and byte order. Types without a numeric reading,
    // ASCII (2) and UNDEFINED (7), and the unknown numbers 0 and 13 are expected to give 0.
    struct Case {
        int format;
        bool bigEndian;
        Bytes bytes;
        double value;
    };
    // 1.5f and -0.25 in each byte order.
    const Bytes float_ii = {0, 0, 0xC0, 0x3F}, float_mm = {0x3F, 0xC0, 0, 0};
    // 0xBFD0 holds the sign, an exponent of -2 and an empty fraction, which makes -1 * 2^-2 =
    // -0.25.
    const Bytes double_ii = {0, 0, 0, 0, 0, 0, 0xD0, 0xBF};
    const Bytes double_mm = {0xBF, 0xD0, 0, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {1, false, {0xFF}, 255},
        {2, false, {'A'}, 0},
        {3, true, {0x01, 0x02}, 258},
        {3, false, {0x01, 0x02}, 513},
        {4, false, {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295.0},
        {5, true, {0, 0, 0, 1, 0, 0, 0, 4}, 0.25},
        {5, true, {0, 0, 0, 1, 0, 0, 0, 0}, 0},                        // divisor 0
        {5, true, {0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 1}, 4294967294.0}, // unsigned halves
        // A divisor with its top bit set, as one camera's exposure time: 167772160/2886533120.
        {5, false, {0, 0, 0, 0x0A, 0, 0, 0x0D, 0xAC}, 167772160.0 / 2886533120.0},
        {10, true, {0, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0xFA}, -0.5}, // a negative divisor
        {6, false, {0xFF}, -1},
        {7, false, {0x42}, 0},
        {8, true, {0xFF, 0xFE}, -2},
        {9, false, {0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {10, false, {0xFC, 0xFF, 0xFF, 0xFF, 8, 0, 0, 0}, -0.5},
        {11, false, float_ii, 1.5},
        {11, true, float_mm, 1.5},
        {12, false, double_ii, -0.25},
        {12, true, double_mm, -0.25},
        {0, false, {1, 2, 3, 4, 5, 6, 7, 8}, 0},
        {13, false, {1, 2, 3, 4, 5, 6, 7, 8}, 0},
    };
    for (const Case& c : cases) {
        Cexif reader;
        // Normally the block's header decides this; here no header is parsed, so it is set by
        // hand.
        reader.BigEndian = c.bigEndian ? 1 : 0;
        Bytes padded = c.bytes;
        // ConvertAnyFormat is given no length, and its widest types take 8 bytes. The padding
        // keeps such a read inside the vector for the shorter cases too.
        padded.resize(8, 0);
        EXPECT_EQ(reader.ConvertAnyFormat(padded.data(), c.format), c.value) << c.format;
    }
}

// ---- Directory faults ----

struct Outcome {
    // Separate from the message: several cases succeed and still expect an error text.
    bool ok;
    const char* error;
    const char* model; // CameraModel afterwards
};

struct FaultCase {
    const char* name;
    Bytes payload;
    // The two outcomes belong to the same bytes, so each case also records what the more lenient
    // mode changes, or that it changes nothing.
    Outcome strict;
    Outcome asCamerasWrite; // with ReadAsCamerasWrite
};

class Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(Faults, EndTheRightDirectory) {
    for (const bool cameras : {false, true}) {
        // The mode is printed with a failed check, where 0 is the strict reading and 1 the other.
        const Outcome& want = cameras ? GetParam().asCamerasWrite : GetParam().strict;
        const Parsed p = ParseBlock(GetParam().payload, cameras);
        EXPECT_EQ(p.ok, want.ok) << cameras;
        EXPECT_EQ(p.error, want.error) << cameras;
        EXPECT_STREQ(p.info.CameraModel, want.model) << cameras;
    }
}

Bytes SubDirWith(std::vector<Entry> sub, std::vector<Entry> after = {Ascii(0x0110, "after")}) {
    Tiff tiff(Order::Little);
    std::vector<Entry> ifd0 = {Ascii(0x010F, "before"), Link(0x8769, 1)};
    // These entries come behind the link, so finding "after" as the model shows that IFD0 went on
    // once the sub-directory had ended.
    ifd0.insert(ifd0.end(), after.begin(), after.end());
    tiff.AddDirectory(ifd0);
    tiff.AddDirectory(std::move(sub));
    return ExifPayload(tiff);
}

// IFD0 with a huge entry count (its entries would run past the block).
Bytes HugeCount() {
    Bytes p = ExifPayload(Order::Little, {Ascii(0x0110, "x")});
    // Bytes 14 and 15 are the entry count, behind 6 bytes of identifier and 8 of TIFF header.
    // 65535 entries of 12 bytes would need 786420 bytes.
    p[14] = 0xFF;
    p[15] = 0xFF;
    return p;
}

// IFD0 whose next-directory field points past the block.
Bytes NextPastEnd() {
    Tiff tiff(Order::Big);
    tiff.AddDirectory({Ascii(0x0110, "ifd0")});
    // Takes a raw offset, unlike SetNext, which takes the index of a directory. 0x7FFFFFFF is
    // still positive as a signed number, so it must fail for being too large.
    tiff.SetNextOffset(0, 0x7FFFFFFF);
    return ExifPayload(tiff);
}

Tiff LoopingBlock() {
    Tiff tiff(Order::Little);
    tiff.AddDirectory({Ascii(0x0110, "loop"), Link(0x8769, 1)});
    tiff.AddDirectory({Short(0x8827, 100), Link(0xA005, 0)}); // interoperability link to IFD0
    // Besides the two sub-directory links that form a circle, each directory names itself as its
    // next one. The walk has to end without a message in spite of all of them.
    tiff.SetNext(0, 0);
    tiff.SetNext(1, 1);
    return tiff;
}

// The lenient reading forgives unknown types and links past the block, though a bad link still
// leaves its message. A value outside the block or an oversized directory fails IFD0 in both
// modes. A fault ends its directory at that entry, so whether "after" was stored shows how far the
// walk came.
INSTANTIATE_TEST_SUITE_P(
    Blocks, Faults,
    testing::Values(
        // Reading as cameras write, an entry of an unknown type is passed over.
        FaultCase{"FormatZero",
                  ExifPayload(Order::Big, {Raw(0x0110, 0, 1, {'x'}), Ascii(0x010F, "make")}),
                  {false, "Illegal format code in EXIF dir", ""},
                  {true, "", ""}},
        FaultCase{"Format13",
                  ExifPayload(Order::Big, {Raw(0x010F, 13, 1, {'x'}), Ascii(0x0110, "after")}),
                  {false, "Illegal format code in EXIF dir", ""},
                  {true, "", "after"}},
        FaultCase{"ValuePastTheBlock",
                  ExifPayload(Order::Big, {AtOffset(0x0110, kAscii, 20, 0x40)}),
                  {false, "Illegal pointer offset value in EXIF.", ""},
                  {false, "Illegal pointer offset value in EXIF.", ""}},
        // 0xFFFFFFF8 + 16 wraps to 8 in 32 bits; computed in 64 it is far past the block.
        FaultCase{"ValueOffsetThatWouldWrap",
                  ExifPayload(Order::Little, {AtOffset(0x0110, kAscii, 16, 0xFFFFFFF8)}),
                  {false, "Illegal pointer offset value in EXIF.", ""},
                  {false, "Illegal pointer offset value in EXIF.", ""}},
        FaultCase{"CountPastTheBlock",
                  ExifPayload(Order::Little, {AtOffset(0x0110, kAscii, 0xFFFFFFFF, 8)}),
                  {false, "Illegal pointer offset value in EXIF.", ""},
                  {false, "Illegal pointer offset value in EXIF.", ""}},
        FaultCase{"IllegallySizedDirectory",
                  HugeCount(),
                  {false, "Illegally sized directory", ""},
                  {false, "Illegally sized directory", ""}},
        FaultCase{"NextDirectoryPastTheBlock",
                  NextPastEnd(),
                  {false, "Illegal subdirectory link", "ifd0"},
                  {true, "Illegal subdirectory link", "ifd0"}},
        // A link past the block ends IFD0 at once: entries after it are not read, unless the
        // link is passed over.
        FaultCase{"SubDirectoryLinkPastTheBlock",
                  ExifPayload(Order::Little, {Ascii(0x010F, "before"), Long(0x8769, 100000),
                                              Ascii(0x0110, "after")}),
                  {false, "Illegal subdirectory link", ""},
                  {true, "Illegal subdirectory link", "after"}},
        // A failing sub-directory ends only itself; its message stays.
        FaultCase{"FailingSubDirectory",
                  SubDirWith({Short(0x8827, 100), Raw(0x9209, 0, 1, {})}),
                  {true, "Illegal format code in EXIF dir", "after"},
                  {true, "", "after"}},
        FaultCase{"LoopsAreReadOnce",
                  ExifPayload(LoopingBlock()),
                  {true, "", "loop"},
                  {true, "", "loop"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Links, SubDirectoryLinkAtTheBlockEndFailsOnlyThatSubDirectory) {
    Bytes payload = ExifPayload(Order::Little, {Long(0x8769, 0), Ascii(0x0110, "after")});
    // The size without the 6 identifier bytes is the first offset outside the TIFF block.
    const uint32_t end = static_cast<uint32_t>(payload.size() - 6);
    // The sum skips the identifier, the TIFF header, the entry count, and the tag, type and count
    // of the first entry, which leads to its value field at byte 24.
    std::memcpy(&payload[6 + 8 + 2 + 8], &end, 4); // the link now points at the block's end
    const Parsed p = ParseBlock(payload);
    EXPECT_TRUE(p.ok);
    // A link exactly at the end passes the link check and fails when the directory has no room for
    // its entry count. A link far outside gives "Illegal subdirectory link" instead.
    EXPECT_EQ(p.error, "Illegally sized directory");
    EXPECT_STREQ(p.info.CameraModel, "after");
}

// The next directory (IFD1) describes the thumbnail: only the thumbnail's place is read from
// it, its links are not followed, and its entries are still checked.
TEST(Links, NextDirectoryGivesOnlyTheThumbnail) {
    const auto block = [](std::vector<Entry> ifd1) {
        Tiff tiff(Order::Big);
        // The start and end markers make up 4 bytes, the length given with tag 0x0202 below.
        const int thumb = tiff.AddBlob(Cat({Soi(), Eoi()}));
        tiff.AddDirectory({Ascii(0x0110, "IFD0 model"), Short(0x0112, 1)});
        // The thumbnail tags are added behind the caller's entries, so a bad entry passed in stops
        // the directory before they are read.
        ifd1.push_back(Tiff::BlobOffset(0x0201, thumb));
        ifd1.push_back(Long(0x0202, 4));
        tiff.AddDirectory(ifd1);
        tiff.AddDirectory({Short(0x8827, 400)}); // linked from IFD1
        tiff.AddDirectory({Ascii(0x0110, "IFD2 model")});
        // Directories are numbered from 0 in the order they were added, so IFD0 leads to 1, and 1
        // leads past the linked directory 2 to 3.
        tiff.SetNext(0, 1);
        tiff.SetNext(1, 3);
        return ExifPayload(tiff);
    };
    // Each entry here would change a field checked below if IFD1 were read like IFD0: the model,
    // orientation 6, a fired flash, and ISO 400 through the link.
    const Parsed p = ParseBlock(
        block({Ascii(0x0110, "IFD1 model"), Short(0x0112, 6), Short(0x9209, 1), Link(0x8769, 2)}));
    EXPECT_TRUE(p.ok);
    EXPECT_STREQ(p.info.CameraModel, "IFD0 model");
    EXPECT_EQ(p.info.Orientation, 1);
    EXPECT_EQ(p.info.FlashFired, 0);
    EXPECT_EQ(p.info.IsoSpeed, 0);
    EXPECT_EQ(p.info.ThumbnailLength, 4u);

    // A bad entry ends IFD1 before its thumbnail tags, and only IFD1.
    const Parsed bad = ParseBlock(block({Raw(0x0110, 0, 1, {'x'})}));
    // The failure of IFD1 does not reach the overall result, although its message does.
    EXPECT_TRUE(bad.ok);
    EXPECT_EQ(bad.error, "Illegal format code in EXIF dir");
    EXPECT_EQ(bad.info.ThumbnailLength, 0u);
}

// A sub-directory's next link counts as IFD0's does.
TEST(Links, SubDirectoryNextLinkGivesOnlyTheThumbnail) {
    Tiff tiff(Order::Little);
    tiff.AddDirectory({Link(0x8769, 1)});
    tiff.AddDirectory({Short(0x8827, 100)});
    tiff.AddDirectory({Short(0x8827, 800), Short(0x0112, 3)});
    tiff.SetNext(1, 2);
    const Parsed p = RunTiff(tiff);
    // 800 would mean that the next directory had overwritten the sub-directory's own value.
    EXPECT_EQ(p.info.IsoSpeed, 100);
    EXPECT_EQ(p.info.Orientation, 0);
}

TEST(Links, DepthBeyond32IsCutSilently) {
    // Directory k sets ExposureProgram k and links directory k + 1 as its EXIF sub-directory.
    for (int chain : {31, 32, 33, 40}) {
        Tiff tiff(Order::Little);
        for (int k = 1; k <= chain; ++k) {
            std::vector<Entry> entries = {Short(0x8822, uint16_t(k))};
            // Links count directories from 0, so index k is the one with program k + 1. The link
            // stands behind the program entry, which lets each deeper directory overwrite the
            // value.
            if (k < chain)
                entries.push_back(Link(0x8769, k));
            tiff.AddDirectory(entries);
        }
        const Parsed p = RunTiff(tiff);
        EXPECT_TRUE(p.ok);
        EXPECT_EQ(p.error, "");
        // The value left over is the depth reached: a chain of 31 gives 31, while 33 and 40 both
        // stop at 32.
        EXPECT_EQ(p.info.ExposureProgram, std::min(chain, 32)) << chain;
    }
}

TEST(Links, LoopThroughManyDirectoriesIsReadOnce) {
    // Twelve directories, each the EXIF sub-directory of the one before, the last linking back
    // to the first: more directories than the walk remembers in place, so the loop is caught by
    // its bitmap of offsets.
    Tiff tiff(Order::Little);
    // The remainder closes the circle: for k = 11, (11 + 1) % 12 = 0.
    for (int k = 0; k < 12; ++k)
        tiff.AddDirectory({Short(0x8822, uint16_t(k + 1)), Link(0x8769, (k + 1) % 12)});
    const Parsed p = RunTiff(tiff);
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.error, "");
    // Were the loop missed, the depth limit would still end the walk, but at the 32nd step, in the
    // directory with program 8. Thus 12 shows that each directory was read once.
    EXPECT_EQ(p.info.ExposureProgram, 12);
}

TEST(Links, LongNextChainEndsAtTheThumbnailDirectory) {
    Tiff tiff(Order::Big);
    for (int k = 1; k <= 1000; ++k)
        tiff.AddDirectory({Short(0x8822, uint16_t(k))});
    // The last directory gets no successor, so the chain is long but has no loop.
    for (int k = 0; k + 1 < 1000; ++k)
        tiff.SetNext(k, k + 1);
    const Parsed p = RunTiff(tiff);
    EXPECT_TRUE(p.ok);
    // A later directory read like IFD0 would replace the 1 with its own number.
    EXPECT_EQ(p.info.ExposureProgram, 1);
}

// ---- Thumbnails ----

TEST(Thumbnail, SetFromADirectoryThatHasBothTagsInsideTheBlock) {
    Tiff tiff(Order::Little);
    const int thumb = tiff.AddBlob(Cat({Soi(), Text("thumbnail"), Eoi()}));
    tiff.AddDirectory({Ascii(0x0110, "M")});
    // 13 is 2 bytes of start marker, 9 of text and 2 of end marker.
    tiff.AddDirectory({Tiff::BlobOffset(0x0201, thumb), Long(0x0202, 13)});
    tiff.SetNext(0, 1);
    const Bytes payload = ExifPayload(tiff);
    const Parsed p = ParseBlock(payload);
    // Stops the test when no thumbnail was found, since the -1 would make the indexes below point
    // at the wrong byte.
    ASSERT_GE(p.thumbnailAt, 0);
    EXPECT_EQ(p.info.ThumbnailLength, 13u);
    // FF D8 is the JPEG start marker, which proves that the offset leads to the blob itself and
    // not merely into the block.
    EXPECT_EQ(payload[6 + p.thumbnailAt], 0xFF);
    EXPECT_EQ(payload[6 + p.thumbnailAt + 1], 0xD8);
    // The blob is the last thing in the block, so a thumbnail ending exactly at the block's end
    // must be accepted.
    EXPECT_EQ(static_cast<size_t>(p.thumbnailAt) + 13, payload.size() - 6);
}

TEST(Thumbnail, NotSetWhenIncompleteSplitOrOutside) {
    // In the wrapping case 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, which would look like an end
    // inside the block.
    const std::vector<std::vector<Entry>> cases = {
        {Long(0x0201, 8)},                              // no length
        {Long(0x0202, 4)},                              // no offset
        {Long(0x0201, 8), Long(0x0202, 0)},             // empty
        {Long(0x0201, 8), Long(0x0202, 100000)},        // runs past the block
        {Long(0x0201, 0xFFFFFFF0), Long(0x0202, 0x20)}, // would wrap in 32 bits
        {SLong(0x0201, -8), Long(0x0202, 4)},           // negative offset saturates to 0
    };
    for (const auto& entries : cases) {
        const Parsed p = RunIfd0(Order::Big, entries);
        // Neither the pointer nor the length may be set, so half a pair leaves no trace in the
        // record.
        EXPECT_EQ(p.thumbnailAt, -1);
        EXPECT_EQ(p.info.ThumbnailLength, 0u);
    }
    // Offset in IFD0, length in IFD1: remembered per directory, so no thumbnail.
    Tiff tiff(Order::Big);
    // Either tag is valid by itself, and together they would describe 4 bytes inside the block;
    // what rules them out is that they stand in different directories.
    tiff.AddDirectory({Long(0x0201, 8)});
    tiff.AddDirectory({Long(0x0202, 4)});
    tiff.SetNext(0, 1);
    EXPECT_EQ(RunTiff(tiff).thumbnailAt, -1);
}

} // namespace
