// The marker scanner: which sections are kept, where the scan ends, and every way it fails.
#include "decode_support.h"
#include "exif_reader/exif.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace jpeg_builder;

Bytes Repeat(int n, const Bytes& section) {
    Bytes out;
    for (int i = 0; i < n; ++i)
        out.insert(out.end(), section.begin(), section.end());
    return out;
}

Bytes Fill(int n) {
    return Bytes(static_cast<size_t>(n), 0xFF);
}

Bytes Cut(Bytes bytes, size_t n) {
    bytes.erase(bytes.end() - static_cast<std::ptrdiff_t>(n), bytes.end());
    return bytes;
}

// An EXIF payload whose block the directory parser rejects.
Bytes BadAlignment() {
    return Cat({Text({"Exif\0\0XX", 8}), Bytes(8, 0)});
}

struct ScanCase {
    const char* name;
    Bytes file;
    bool ok;
    const char* error;            // LastError afterwards
    const char* printed;          // standard output
    int sections;                 // SectionCount afterwards
    const char* notice = nullptr; // LastNotice afterwards
};

class Scan : public testing::TestWithParam<ScanCase> {};

TEST_P(Scan, EndsAsExpected) {
    const ScanCase& c = GetParam();
    Cexif reader;
    std::string printed;
    EXPECT_EQ(exif_test::Decode(reader, c.file, &printed), c.ok);
    EXPECT_STREQ(reader.LastError, c.error);
    EXPECT_EQ(printed, c.printed);
    EXPECT_EQ(reader.SectionCount, c.sections);
    EXPECT_STREQ(reader.LastNotice, c.notice);
}

const Bytes kMinimal = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02};
constexpr const char* kNotJpeg =
    "not a JPEG file (it does not start with a JPEG start-of-image marker)";

INSTANTIATE_TEST_SUITE_P(
    Files, Scan,
    testing::Values(
        ScanCase{"OnlyStartOfScan", kMinimal, true, "", "", 1},
        ScanCase{"Empty", {}, false, "", "", 0, "the file is empty"},
        ScanCase{"PngSignature", {0x89, 'P', 'N', 'G', 13, 10, 26, 10}, false, "", "", 0, kNotJpeg},
        ScanCase{"SecondByteNotD8", {0xFF, 0xD9, 0xFF, 0xDA, 0, 2}, false, "", "", 0, kNotJpeg},
        // The start of scan as the twentieth retained section still ends with success.
        ScanCase{"NineteenSectionsThenScan", Cat({Soi(), Repeat(19, App(2, Text("icc"))), Sos()}),
                 true, "", "", 20},
        ScanCase{"TwentySectionsThenMore", Cat({Soi(), Repeat(20, App(2, Text("icc"))), Sos()}),
                 false, "Too many sections in jpg file", "", 20},
        // APP0, APP1 that is not EXIF and second comments give their slot back.
        ScanCase{"DiscardedSectionsDoNotCount",
                 Cat({Soi(), Com("first"), Repeat(30, App0Jfif()), Repeat(30, App1(Text("http"))),
                      Repeat(30, Com("later")), Repeat(18, App(2, Text("icc"))), Sos()}),
                 true, "", "", 20},
        ScanCase{"SixFillBytes", Cat({Soi(), Fill(5), Sos()}), true, "", "", 1},
        ScanCase{"SevenFillBytes", Cat({Soi(), Fill(6), Sos()}), false, "",
                 "too many padding unsigned chars\n", 0, "too many padding unsigned chars"},
        ScanCase{"LengthBelowTwo", Cat({Soi(), {0xFF, 0xE1, 0x00, 0x01}}), false, "invalid marker",
                 "", 0},
        ScanCase{"EndsAfterMarker", Cat({Soi(), {0xFF, 0xE2}}), false, "invalid marker", "", 0},
        ScanCase{"EndsInsideLength", Cat({Soi(), {0xFF, 0xE2, 0x00}}), false, "invalid marker", "",
                 0},
        // A bare end of image is followed by no length: the end of the file reads as -1.
        ScanCase{"BareEndOfImage", Cat({Soi(), App(2, Text("x")), Eoi()}), false, "invalid marker",
                 "", 1},
        ScanCase{"EndOfImageWithLength", Cat({Soi(), Section(0xD9, Text("ab")), Sos()}), false, "",
                 "No image in jpeg!\n", 1, "No image in jpeg!"},
        ScanCase{"EndsInsideSection", Cut(Cat({Soi(), Section(0xE2, Text("abcdef"))}), 1), false,
                 "Premature end of file?", "", 0},
        ScanCase{"RejectedExifBlockDoesNotStopTheScan", Cat({Soi(), App1(BadAlignment()), Sos()}),
                 true, "Invalid Exif alignment marker.", "", 2}),
    [](const auto& test) { return std::string(test.param.name); });

// Reading as cameras write: any number of fill bytes, and sections past the table of 20 kept
// beside it, an EXIF block among them read as any other.
TEST(ScanEdges, AsCamerasWriteNoFillOrSectionLimit) {
    const Bytes exif = ExifPayload(Order::Little, {Ascii(0x0110, "late")});
    const Bytes file = Cat({Soi(), Fill(40), Repeat(30, App(3, Text("fifty"))), App1(exif),
                            Repeat(3, App0Jfif()), Sos()});
    Cexif strict;
    EXPECT_FALSE(exif_test::Decode(strict, file));
    Cexif reader;
    reader.ReadAsCamerasWrite = true;
    std::string printed;
    ASSERT_TRUE(exif_test::Decode(reader, file, &printed));
    EXPECT_EQ(printed, "");
    EXPECT_EQ(reader.SectionCount, 20);
    ASSERT_EQ(reader.MoreSections.size(), 12u); // 10 APP3, the APP1, the start of scan
    EXPECT_EQ(reader.MoreSections[10].Marker, 0xE1);
    EXPECT_EQ(reader.MoreSections.back().Marker, 0xDA);
    EXPECT_TRUE(reader.Info->HasExif);
    EXPECT_STREQ(reader.Info->CameraModel, "late");
}

TEST(ScanEdges, TruncatedSectionKeepsItsEntry) {
    const Bytes file = Cut(Cat({Soi(), Section(0xE2, Text("abcdef"))}), 1);
    Cexif reader;
    EXPECT_FALSE(exif_test::Decode(reader, file));
    EXPECT_EQ(reader.SectionCount, 0);
    EXPECT_EQ(reader.Sections[0].Marker, 0xE2);
    EXPECT_EQ(reader.Sections[0].Length, 8u);
}

TEST(ScanEdges, JfifFileFillsTheFrameFieldsAndKeepsItsSections) {
    const Bytes file = Cat({Soi(), App0Jfif(), Section(0xDB, Bytes(65, 0)), Sof(480, 640, 3, 0xC2),
                            Section(0xC4, Bytes(20, 0)), Sos(), Eoi()});
    Cexif reader;
    ASSERT_TRUE(exif_test::Decode(reader, file));
    EXPECT_EQ(reader.Info->Height, 480);
    EXPECT_EQ(reader.Info->Width, 640);
    EXPECT_EQ(reader.Info->IsColor, 1);
    EXPECT_EQ(reader.Info->SofMarker, 0xC2);
    ASSERT_EQ(reader.SectionCount, 4); // DQT, SOF2, DHT, SOS; APP0 is dropped
    const int markers[] = {0xDB, 0xC2, 0xC4, 0xDA};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(reader.Sections[i].Marker, markers[i]);
    EXPECT_EQ(reader.Sections[0].Length, 67u);
    EXPECT_EQ(reader.Sections[0].Bytes[0], 0);
    EXPECT_EQ(reader.Sections[0].Bytes[1], 67);
}

TEST(ScanEdges, OnlyStartOfFrameMarkersAreFrameHeaders) {
    // DHT (C4), JPG (C8) and DAC (CC) share the range but are no frame headers; a grey SOF15
    // is one; a frame header too short for its fields is ignored.
    const Bytes file = Cat({Soi(), Sof(100, 200, 1, 0xCF), Section(0xC4, {8, 0, 9, 0, 9, 3}),
                            Section(0xC8, {8, 0, 7, 0, 7, 3}), Section(0xCC, {8, 0, 5, 0, 5, 3}),
                            Section(0xC0, {8, 0, 1, 0}), Sos()});
    Cexif reader;
    ASSERT_TRUE(exif_test::Decode(reader, file));
    EXPECT_EQ(reader.Info->Height, 100);
    EXPECT_EQ(reader.Info->Width, 200);
    EXPECT_EQ(reader.Info->IsColor, 0);
    EXPECT_EQ(reader.Info->SofMarker, 0xCF);
}

TEST(ScanEdges, EndOfImageFailsEvenAfterAnExifBlock) {
    const Bytes exif = ExifPayload(Order::Little, {Ascii(0x0110, "Model")});
    const Bytes file = Cat({Soi(), App1(exif), Section(0xD9, {}), Sos()});
    Cexif reader;
    std::string printed;
    EXPECT_FALSE(exif_test::Decode(reader, file, &printed));
    EXPECT_EQ(printed, "No image in jpeg!\n");
    EXPECT_TRUE(reader.Info->HasExif);
    EXPECT_STREQ(reader.Info->CameraModel, "Model");
}

TEST(ScanEdges, FillBytesBeforeAMarkerAreSkipped) {
    const Bytes exif = ExifPayload(Order::Big, {Ascii(0x0110, "Padded")});
    Cexif reader;
    // Five here and the one that starts the section: six before the marker.
    ASSERT_TRUE(exif_test::Decode(reader, Cat({Soi(), Fill(5), App1(exif), Sos()})));
    EXPECT_STREQ(reader.Info->CameraModel, "Padded");
}

// ---- Comments ----

std::string CommentOf(const Bytes& file) {
    Cexif reader;
    EXPECT_TRUE(exif_test::Decode(reader, file));
    return reader.Info->Comment;
}

TEST(Comment, OnlyTheFirstCommentIsReadAndLaterOnesGiveTheirSlotBack) {
    Cexif reader;
    ASSERT_TRUE(exif_test::Decode(reader, Cat({Soi(), Com("first"), Com("second"), Sos()})));
    EXPECT_STREQ(reader.Info->Comment, "first");
    EXPECT_EQ(reader.SectionCount, 2);
    EXPECT_EQ(reader.Sections[0].Marker, 0xFE);
    EXPECT_EQ(reader.Sections[1].Marker, 0xDA);
}

TEST(Comment, LineEndsAndControlBytes) {
    struct Case {
        std::string payload;
        std::string comment;
    };
    const Case cases[] = {
        {"ab\r\ncd\x01", "ab\ncd?"},
        {"tab\there\nline", "tab\there\nline"},
        {"lone\rcr", "lone?cr"},
        {"ends with cr\r", "ends with cr?"},
        {std::string("nul\0byte", 8), "nul?byte"},
        {"caf\xC3\xA9 \x80\xFF", "caf\xC3\xA9 \x80\xFF"}, // bytes from 128 up are copied
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommentOf(Cat({Soi(), Com(c.payload), Sos()})), c.comment) << c.payload;
}

TEST(Comment, IsCutAtTheRecordSize) {
    const std::string big(2998, 'x');
    EXPECT_EQ(CommentOf(Cat({Soi(), Com(big), Sos()})), std::string(998, 'x'));
    // A carriage return in the last byte of the range, with its line feed just past it.
    const std::string edge = std::string(997, 'y') + "\r\nzz";
    EXPECT_EQ(CommentOf(Cat({Soi(), Com(edge), Sos()})), std::string(997, 'y'));
}

} // namespace
