// orvo info and orvo tags on JPEG files made in code.
#include "tool_test.h"

#include "fixture_builders/jpeg_builder.h"

#include <algorithm>
#include <array>
#include <filesystem>

namespace tool_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class ToolInfo : public ToolTest {};

TEST_F(ToolInfo, TableAlignsEveryFieldUnderItsHeading) {
    // Orientation 6 differs from the 1 that the JSON test gets by default. The second name is
    // longer than the first, so the FILE column has to widen for both rows before the other
    // headings are placed.
    const std::string a = Put("a.jpg", CameraJpeg(40, 30, true, 6));
    const std::string b = Put("plain-name-that-is-longer.jpg", CameraJpeg(40, 30, false));
    const Result r = Run({"info", a, b});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    // One heading line and a row for each of the two files. This is an ASSERT because the code
    // below indexes the lines without checking.
    ASSERT_EQ(lines.size(), 3u);
    const std::string& head = lines[0];
    EXPECT_EQ(head.find("FILE"), 0u);
    const std::string& row = lines[1];
    // True when `value` starts exactly at the column of `heading`.
    const auto under = [&](const std::string& line, const char* heading, const std::string& value) {
        // Only value.size() characters are compared, so what follows the value in the row is not
        // looked at. A heading that is absent gives npos as the position, and compare then throws
        // std::out_of_range, which fails the test too.
        return line.compare(head.find(heading), value.size(), value) == 0;
    };
    EXPECT_TRUE(under(row, "CAMERA", "Orvo Test Camera")) << row;
    EXPECT_TRUE(under(row, "DATE", "2024:05:01 12:30:00")) << row;
    EXPECT_TRUE(under(row, "EXPOSURE", "1/250")) << row;
    EXPECT_TRUE(under(row, "APERTURE", "f/5.6")) << row;
    EXPECT_TRUE(under(row, "FOCAL", "35 mm")) << row;
    EXPECT_TRUE(under(row, "ISO", "200")) << row;
    EXPECT_TRUE(under(row, "FLASH", "Yes")) << row;
    // The space after the 6 is part of the check: without it a longer number starting with 6 would
    // pass as well.
    EXPECT_TRUE(under(row, "ORIENT", "6 ")) << row;
    EXPECT_TRUE(under(row, "COMMENT", "test shot")) << row;
    // A JPEG without EXIF: flash "No" under its heading and nothing else.
    EXPECT_EQ(lines[2].find(b), 0u);
    // The cells before FLASH are empty in this row, so the match holds only if empty cells are
    // padded to the full width of their columns.
    EXPECT_TRUE(under(lines[2], "FLASH", "No")) << lines[2];
}

TEST_F(ToolInfo, JsonGivesOneObjectPerFile) {
    // The quotes in the name must come out as \" in the JSON. The folder part of the path is
    // expected as it stands, so the temporary path must hold nothing that JSON escapes.
    const std::string a = Put("a \"quoted\".jpg", CameraJpeg(40, 30));
    const std::string b = Put("b.jpg", CameraJpeg(40, 30, false));
    const Result r = Run({"info", "--json", a, b});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    // The whole line is compared, which fixes the order of the keys, the spacing and the types:
    // shot values are strings, flash is a boolean, orientation and the two sizes are numbers. The
    // units of the table are absent here, "5.6" against "f/5.6" and "35" against "35 mm".
    EXPECT_EQ(lines[0], "{\"file\": \"" + dir.path() +
                            "/a \\\"quoted\\\".jpg\", \"make\": \"Orvo\", "
                            "\"camera\": \"Orvo Test Camera\", "
                            "\"date\": \"2024:05:01 12:30:00\", \"exposure\": \"1/250\", "
                            "\"aperture\": \"5.6\", \"focal_length\": \"35\", \"iso\": \"200\", "
                            "\"flash\": true, \"orientation\": 1, \"comment\": \"test shot\", "
                            "\"width\": 40, \"height\": 30}");
    // Without EXIF the keys all stay and take null, except flash, which is false, and the width
    // and height, which are still known.
    EXPECT_EQ(lines[1], "{\"file\": \"" + b +
                            "\", \"make\": null, \"camera\": null, \"date\": null, "
                            "\"exposure\": null, \"aperture\": null, \"focal_length\": null, "
                            "\"iso\": null, \"flash\": false, \"orientation\": null, "
                            "\"comment\": null, \"width\": 40, \"height\": 30}");
}

TEST_F(ToolInfo, UnreadableFilesAreReportedAndTheRestGoOn) {
    const std::string good = Put("good.jpg", CameraJpeg(40, 30));
    // The name ends in .jpg but the bytes are text, so the expected "not a picture" has to come
    // from the contents.
    const std::string text = Put("notes.jpg", "shopping list\n");
    // Forty bytes are enough to be taken for a JPEG but end long before the image data, which
    // gives another message than the text file's.
    const std::string cut = Put("cut.jpg", CameraJpeg(40, 30).substr(0, 40));
    const std::string missing = dir / "missing.jpg";
    // The good file stands between failing ones, so its row shows that the run went on after the
    // first failure, and the messages for the last two show that it went on after the good file.
    Result r = Run({"info", text, good, missing, cut});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("Orvo Test Camera"));
    EXPECT_THAT(r.err, HasSubstr("orvo info: " + text + ": not a picture"));
    EXPECT_THAT(r.err, HasSubstr("orvo info: " + missing + ": No such file or directory"));
    EXPECT_THAT(r.err, HasSubstr("orvo info: " + cut + ": its JPEG sections are damaged"));

    // With --json a failed file also takes a line on standard output, in the order of the
    // arguments.
    r = Run({"info", "--json", text, good});
    EXPECT_EQ(r.status, 1);
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 can match at the start alone, so this is a test for a prefix; the rest
    // of the error text is left open.
    EXPECT_EQ(lines[0].rfind("{\"file\": \"" + text + "\", \"error\": \"not a picture", 0), 0u);
    EXPECT_THAT(lines[1], HasSubstr("Orvo Test Camera"));
}

// Standard output holds only JSON lines, each valid UTF-8 with every control character escaped,
// whatever the names and whatever the reader reports on standard error.
TEST_F(ToolInfo, JsonStaysValidForAnyNameAndAnyDamage) {
    // A raw newline in the output would split this file's object over two lines, which the count
    // of four below would show.
    const std::string controls = Put("tab\tline\nbell\x07.jpg", CameraJpeg(40, 30, false));
    // The single byte E9 is é in Latin-1 and is not valid UTF-8 by itself, so it cannot be copied
    // to the output unchanged.
    const std::string latin1 = Put("caf\xE9.jpg", CameraJpeg(40, 30, false));
    // Seven fill bytes before a marker, and an end of image before the start of scan: the two
    // failures the reader reports on its message stream.
    const std::string fill = Put("fill.jpg", std::string("\xFF\xD8") + std::string(7, '\xFF'));
    // The length 6 is given because the fifth byte is zero: built from the bare literal, the
    // string would end after four bytes.
    const std::string eoi = Put("eoi.jpg", std::string("\xFF\xD8\xFF\xD9\x00\x02", 6));
    // With --strict the fill bytes are an error; ReadsAsCamerasWriteUnlessStrict shows eight of
    // them accepted without it.
    const Result r = Run({"info", "--json", "--strict", controls, latin1, fill, eoi});
    EXPECT_EQ(r.status, 1);
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0].substr(0, lines[0].find(',')),
              "{\"file\": \"" + dir.path() + "/tab\\tline\\nbell\\u0007.jpg\"");
    // A Latin-1 name is read under its own bytes, and shown as the libraries read text.
    EXPECT_EQ(lines[1].rfind("{\"file\": \"" + dir.path() + "/caf\xC3\xA9.jpg\", \"make\": ", 0),
              0u)
        << lines[1];
    // The reader's own message ends up in the parentheses, so it must be matched to the file that
    // caused it: this line and the next carry different ones.
    EXPECT_EQ(lines[2], "{\"file\": \"" + fill +
                            "\", \"error\": \"its JPEG sections are damaged or end before the "
                            "image data (too many padding unsigned chars)\"}");
    EXPECT_EQ(lines[3], "{\"file\": \"" + eoi +
                            "\", \"error\": \"its JPEG sections are damaged or end before the "
                            "image data (No image in jpeg!)\"}");
    EXPECT_THAT(r.err, HasSubstr("too many padding unsigned chars\n"));
    EXPECT_THAT(r.err, HasSubstr("No image in jpeg!\n"));
}

TEST_F(ToolInfo, FoldersNeedRecursiveAndGiveTheirJpegFiles) {
    std::filesystem::create_directories(dir / "photos/2024/may");
    // The extensions differ in case and spelling, .JPG, .jpeg and .jpg, and all three must be
    // found by the recursive run.
    Put("photos/2024/may/one.JPG", CameraJpeg(20, 20));
    Put("photos/two.jpeg", CameraJpeg(20, 20));
    Put("photos/t\xF6ne.jpg", CameraJpeg(20, 20)); // a Latin-1 name
    Put("photos/readme.txt", "not a photo");
    Result r = Run({"info", dir / "photos"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("is a folder (use -r"));

    r = Run({"info", "-r", "--json", dir / "photos"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    // Three lines for four files, as readme.txt is passed over without an error. The order
    // expected below is that of the path bytes taken as unsigned: "2" (0x32) before "t" (0x74),
    // then "w" (0x77) before 0xF6.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[0], HasSubstr("photos/2024/may/one.JPG"));
    EXPECT_THAT(lines[1], HasSubstr("photos/two.jpeg"));
    // The make shows that the file was opened under its stored byte F6, although the name is
    // printed as the UTF-8 pair C3 B6.
    EXPECT_THAT(lines[2], HasSubstr("photos/t\xC3\xB6ne.jpg\", \"make\": \"Orvo\""));
    EXPECT_THAT(r.out, Not(HasSubstr("readme")));
}

// A phone's photo: ISO 32 and eight fill bytes before its first marker.
TEST_F(ToolInfo, ReadsAsCamerasWriteUnlessStrict) {
    namespace jb = jpeg_builder;
    // The fill takes offsets 2 to 9, right after the two bytes of the start marker. Tag 0x0110 is
    // the camera model and 0x8827 the ISO speed.
    const jb::Bytes bytes =
        jb::Cat({jb::Soi(), jb::Bytes(8, 0xFF),
                 jb::App1(jb::ExifPayload(jb::Order::Little, {jb::Ascii(0x0110, "Phone")},
                                          {jb::Short(0x8827, 32)})),
                 jb::Sof(30, 40), jb::Sos()});
    const std::string phone = Put("phone.jpg", std::string(bytes.begin(), bytes.end()));
    Result r = Run({"info", "--json", phone});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\"camera\": \"Phone\""));
    EXPECT_THAT(r.out, HasSubstr("\"iso\": \"32\""));
    r = Run({"info", "--json", "--strict", phone});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("too many padding unsigned chars"));

    // Offset 8 still lies in the fill, so this copy begins with the last two fill bytes (offsets 8
    // and 9). The next statement skips those two and puts FF D8 in front, which leaves the APP1
    // marker from offset 10 directly after the start.
    const jb::Bytes unpadded(bytes.begin() + 8, bytes.end()); // the fill bytes, gone
    r = Run({"info", "--json", "--strict",
             Put("phone2.jpg", "\xFF\xD8" + std::string(unpadded.begin() + 2, unpadded.end()))});
    // The strict reading gives 6400 for the stored 32, 200 times as much, where the run without
    // --strict gave 32. The fill had to go first, since it ends a strict read with an error.
    EXPECT_THAT(r.out, HasSubstr("\"iso\": \"6400\""));
}

// The same summary from the EXIF block the kit finds in each format (tests/data/README.md).
TEST_F(ToolInfo, ReadsTheExifOfOtherFormats) {
    const std::filesystem::path data = std::filesystem::path(ORVO_TEST_DATA_DIR) / "exif_formats";
    for (const char* name : {"exif.tif", "exif.png", "exif.webp", "exif.heic"}) {
        const Result r = Run({"info", "--json", data / name});
        ASSERT_EQ(r.status, 0) << name << r.err;
        // One expected text serves all four formats, so the container must make no difference to
        // the summary. Width and height are null here, unlike for a JPEG. The comparison includes
        // the final newline, so nothing else may be printed.
        EXPECT_EQ(r.out, "{\"file\": \"" + (data / name).string() +
                             "\", \"make\": \"TestMaker\", \"camera\": \"Test Model 1\", "
                             "\"date\": null, \"exposure\": \"1/250\", \"aperture\": \"2.8\", "
                             "\"focal_length\": null, \"iso\": null, \"flash\": false, "
                             "\"orientation\": null, \"comment\": null, \"width\": null, "
                             "\"height\": null}\n");
    }
    // A RAW file's summary comes from its own directories.
    const Result raw = Run({"info", "--json", Put("shot.dng", RawFile(64, 48))});
    EXPECT_EQ(raw.status, 0) << raw.err;
    EXPECT_THAT(raw.out, HasSubstr("\"make\": "));
}

class ToolTags : public ToolTest {};

TEST_F(ToolTags, ListsTheTagsOfAPhoto) {
    const Result r = Run({"tags", Put("a.jpg", CameraJpeg(40, 30))});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Orvo Test Camera"));
    EXPECT_THAT(r.out, HasSubstr("2024:05:01 12:30:00"));
    EXPECT_GE(Lines(r.out).size(), 9u); // make, model, orientation and the six shot values
}

// Three big-endian rationals, as GPS positions and times are stored.
jpeg_builder::Entry Rationals3(uint16_t tag, std::array<uint32_t, 6> v) {
    jpeg_builder::Bytes bytes;
    // The shifts 24, 16, 8 and 0 write the high byte first: 5938 is 0x1732 and becomes 00 00 17
    // 32. Six numbers make 24 bytes.
    for (uint32_t n : v)
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<uint8_t>(n >> shift));
    // Type 5 is TIFF's RATIONAL, and the count 3 is of numerator and denominator pairs of 8 bytes,
    // not of bytes or integers.
    return jpeg_builder::Raw(tag, 5, 3, bytes);
}

// A photo with a maker note and a GPS directory whose minutes carry a fraction.
std::string GpsJpeg() {
    namespace jb = jpeg_builder;
    jb::Tiff tiff(jb::Order::Big);
    // The second argument of Link is the place of the target in the order of the AddDirectory
    // calls, with this directory as 0: the EXIF directory is 1 and the GPS directory 2. Swapping
    // the later calls would make the links point at the wrong ones.
    tiff.AddDirectory({jb::Ascii(0x0110, "GPS Camera"), jb::Link(0x8769, 1), jb::Link(0x8825, 2)});
    jb::Bytes note(300, 0);
    // Six bytes, so that the terminating zero is copied with the five letters.
    std::copy_n("Nikon", 6, note.begin());
    tiff.AddDirectory({jb::Raw(0x927C, 7, 300, note)});
    // The latitude is 54 degrees, 5938/100 = 59.38 minutes and 0 seconds; the time is 14, 58 and
    // 245/10 = 24.5.
    tiff.AddDirectory({jb::Ascii(0x0001, "N"), Rationals3(0x0002, {54, 1, 5938, 100, 0, 1}),
                       Rationals3(0x0007, {14, 1, 58, 1, 245, 10})});
    const jb::Bytes file =
        jb::Cat({jb::Soi(), jb::App1(jb::ExifPayload(tiff)), jb::Sof(8, 8), jb::Sos()});
    return std::string(file.begin(), file.end());
}

TEST_F(ToolTags, ManyFilesAsTextAndJson) {
    const std::string a = Put("a.jpg", CameraJpeg(40, 30));
    const std::string gps = Put("gps.jpg", GpsJpeg());
    const std::string plain = Put("plain.jpg", CameraJpeg(40, 30, false));
    Result r = Run({"tags", a, gps, plain});
    // One file without EXIF makes the status 1, though the tags of the other two are still listed.
    EXPECT_EQ(r.status, 1);
    const auto lines = Lines(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "======== " + a);
    EXPECT_THAT(r.out, HasSubstr("\n======== " + gps + "\n"));
    // The fraction of the minutes is carried into the seconds: 0.38 x 60 = 22.80.
    EXPECT_THAT(r.out, HasSubstr("GPSInfo GPSLatitude 0x0002 54 deg 59' 22.80\"\n"));
    EXPECT_THAT(r.out, HasSubstr("GPSInfo GPSTimeStamp 0x0007 14:58:24.5\n"));
    // Of the 300 bytes the first 16 are shown in hexadecimal, and the dots stand for the rest.
    EXPECT_THAT(r.out, HasSubstr("Photo MakerNote 0x927c 300 bytes: 4e 69 6b 6f 6e 00 00 00 00 00 "
                                 "00 00 00 00 00 00 ...\n"));
    EXPECT_THAT(r.err, HasSubstr("orvo tags: " + plain + ": no EXIF data could be read from it"));

    r = Run({"tags", "--json", gps, plain});
    EXPECT_EQ(r.status, 1);
    const auto json = Lines(r.out);
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[0].rfind("{\"file\": \"" + gps +
                                "\", \"tags\": [{\"group\": \"Image\", \"name\": \"Model\", "
                                "\"tag\": \"0x0110\", \"value\": \"GPS Camera\"}, ",
                            0),
              0u)
        << json[0];
    // The mark for seconds is a double quote, so it has to be escaped inside the JSON string.
    EXPECT_THAT(json[0], HasSubstr("{\"group\": \"GPSInfo\", \"name\": \"GPSLatitude\", "
                                   "\"tag\": \"0x0002\", \"value\": \"54 deg 59' 22.80\\\"\"}"));
    EXPECT_EQ(json[1],
              "{\"file\": \"" + plain + "\", \"error\": \"no EXIF data could be read from it\"}");
}

TEST_F(ToolTags, FilesWithoutExifFail) {
    const std::string plain = Put("plain.jpg", CameraJpeg(40, 30, false));
    Result r = Run({"tags", plain});
    EXPECT_EQ(r.status, 1);
    // A single file that fails leaves standard output empty, without even a "========" heading.
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("orvo tags: " + plain + ": no EXIF data could be read from it"));
    r = Run({"tags", dir / "gone.jpg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("gone.jpg: No such file or directory"));
}

} // namespace
} // namespace tool_test
