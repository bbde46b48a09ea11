// XMP sidecars beside photos, read by convert and thumbs: their orientation and their edits.
#include "tool_test.h"

namespace tool_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A sidecar as photo editors write one: the properties given as attributes, and XML elements.
std::string Sidecar(const std::string& attributes, const std::string& elements = "") {
    // Both arguments are pasted in unescaped: `attributes` inside the start tag of
    // rdf:Description, `elements` between its tags. They must therefore be well-formed XML and use
    // the prefixes declared here (rdf, xmp, tiff, dc). The bytes EF BB BF are the UTF-8 byte order
    // mark that an XMP packet header carries.
    return "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
           "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" " +
           attributes + ">" + elements +
           "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>\n";
}

std::string Keywords(const std::string& a, const std::string& b) {
    // Keywords are an unordered rdf:Bag in XMP, with one rdf:li for each.
    return "<dc:subject><rdf:Bag><rdf:li>" + a + "</rdf:li><rdf:li>" + b +
           "</rdf:li></rdf:Bag></dc:subject>";
}

std::string Title(const std::string& title) {
    // A title is a list of language alternatives in XMP, of which x-default is the one for readers
    // without a language of their own.
    return "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + title +
           "</rdf:li></rdf:Alt></dc:title>";
}

class ToolSidecar : public ToolTest {
protected:
    // The PNG that `args` make of `in`, decoded.
    RgbPicture Converted(const std::string& in, std::vector<std::string> extra = {}) {
        // The counter gives each conversion a new name, so that no call meets the output of an
        // earlier one.
        const std::string out = dir / ("out" + std::to_string(n_++) + ".png");
        std::vector<std::string> args{"convert", in, out};
        args.insert(args.end(), extra.begin(), extra.end());
        const Result r = Run(args);
        // An EXPECT, since gtest's ASSERT macros work only in functions that return void. The test
        // goes on after a failure here, with an empty picture if the PNG cannot be decoded.
        EXPECT_EQ(r.status, 0) << r.err;
        return DecodePng(ReadFile(out)).value_or(RgbPicture{});
    }
    int n_ = 0;
};

TEST_F(ToolSidecar, ItsOrientationWinsOverTheFilesOwn) {
    // Each photo stored as orientation `own` says, beside a sidecar that says `sidecar`: the
    // output is the photo stored with `sidecar` and no sidecar.
    const struct {
        // The pair 6 and 8 tells replacing from adding: the two turns applied one after the other
        // would cancel and leave 30 x 20, while the sidecar's alone gives 20 x 30. The pair 3 and
        // 1 shows that a sidecar saying "upright" counts too.
        uint16_t own, sidecar;
        const char* name; // the sidecar's: NAME.xmp or NAME.EXT.xmp
    } cases[] = {{1, 6, "a.xmp"}, {3, 1, "a.jpg.xmp"}, {6, 8, "a.xmp"}, {1, 5, "a.jpg.xmp"}};
    for (const auto& c : cases) {
        // A new folder for each case, because an a.jpg.xmp left by one case would be preferred to
        // the a.xmp of the next.
        const TempDir scratch;
        WriteFile(scratch / "a.jpg", CameraJpeg(30, 20, true, c.own));
        WriteFile(scratch / c.name,
                  Sidecar("tiff:Orientation=\"" + std::to_string(c.sidecar) + "\""));
        const RgbPicture got = Converted(scratch / "a.jpg");
        // The reference is written to `dir`, not to `scratch`, so no sidecar lies beside it.
        const RgbPicture want = Converted(Put("want.jpg", CameraJpeg(30, 20, true, c.sidecar)));
        EXPECT_EQ(got.width, want.width) << c.own << " " << c.sidecar;
        EXPECT_EQ(got.rgb, want.rgb) << c.own << " " << c.sidecar;
        const RgbPicture ignored = Converted(scratch / "a.jpg", {"--no-sidecar"});
        const RgbPicture own = Converted(Put("own.jpg", CameraJpeg(30, 20, true, c.own)));
        EXPECT_EQ(ignored.rgb, own.rgb) << "--no-sidecar";
    }
}

TEST_F(ToolSidecar, AHeifPictureKeepsTheTurnOfItsOwnBoxes) {
    // libheif turns the picture by its rotation and mirror boxes, which no orientation code of a
    // sidecar can be put on; its other edits are still taken.
    const std::string photo =
        Put("phone.heic", ReadFile(std::string(ORVO_TEST_DATA_DIR) + "/exif_formats/exif.heic"));
    // Made before the comparison as the picture with no sidecar in play; the turn in phone.xmp
    // must not change a pixel of it.
    const RgbPicture own = Converted(photo, {"--no-sidecar"});
    Put("phone.xmp", Sidecar("tiff:Orientation=\"6\" xmp:Rating=\"3\""));
    EXPECT_EQ(Converted(photo).rgb, own.rgb);
    ASSERT_EQ(Run({"convert", photo, dir / "phone.jpg"}).status, 0);
    // The rating proves that the sidecar was read, so the unchanged picture above does not come
    // from its being missed.
    EXPECT_NE(ReadFile(dir / "phone.jpg").find("xmp:Rating=\"3\""), std::string::npos);
}

TEST_F(ToolSidecar, TheNameWithTheExtensionComesFirst) {
    const std::string photo = Put("b.jpg", CameraJpeg(30, 20));
    Put("b.xmp", Sidecar("tiff:Orientation=\"6\""));
    Put("b.jpg.xmp", Sidecar("tiff:Orientation=\"1\""));
    // b.xmp would turn the picture and make it 20 wide; 30 means that b.jpg.xmp was taken.
    EXPECT_EQ(Converted(photo).width, 30u);
}

TEST_F(ToolSidecar, RawPicturesTurnFromTheirStoredOrientation) {
    // The decoder turns a RAW picture by the file's own orientation (6 here); the sidecar's is
    // of the stored picture too, so that the output is the file stored with the sidecar's.
    for (const uint16_t sidecar : {uint16_t{1}, uint16_t{6}, uint16_t{8}, uint16_t{3}}) {
        const TempDir scratch;
        WriteFile(scratch / "shot.dng", RawFile(64, 48, 6));
        WriteFile(scratch / "shot.xmp",
                  Sidecar("tiff:Orientation=\"" + std::to_string(sidecar) + "\" xmp:Rating=\"4\""));
        const RgbPicture got = Converted(scratch / "shot.dng");
        const RgbPicture want = Converted(Put("want.dng", RawFile(64, 48, sidecar)));
        EXPECT_EQ(got.width, want.width) << sidecar;
        EXPECT_EQ(got.rgb, want.rgb) << sidecar;
        // The cache folder is set inside `scratch`, so whatever the run keeps there goes when the
        // case ends.
        const Result r = Run({"thumbs", scratch / "shot.dng", "--out", scratch / "thumbs", "--fit",
                              "32", "--set", "RAWCacheFolder=" + scratch / "cache"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string thumb = ReadFile(scratch / "thumbs/shot.jpg");
        // 64 x 48 fitted to 32 is 32 x 24, and the orientations from 5 up swap the sides: 6 and 8
        // give 24 x 32.
        EXPECT_EQ(JpegSize(thumb),
                  sidecar >= 5 ? std::make_pair(24u, 32u) : std::make_pair(32u, 24u));
        EXPECT_NE(thumb.find("xmp:Rating=\"4\""), std::string::npos);
    }
}

// A JPEG photo with `packet` in an XMP segment (APP1) right after its start.
std::string WithXmp(std::string jpeg, const std::string& packet) {
    // The zero byte belongs to the identifier of an XMP segment. It is added as a char because a
    // zero inside the literal would end the string there.
    const std::string payload = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + packet;
    // The length counts its own two bytes but not the marker. It is stored high byte first in 16
    // bits, so the payload may have at most 65533 bytes; a payload of 300 gives 302, stored as 01
    // 2E.
    const size_t length = payload.size() + 2;
    jpeg.insert(2, std::string{'\xFF', '\xE1', static_cast<char>(length >> 8),
                               static_cast<char>(length & 0xFF)} +
                       payload);
    return jpeg;
}

TEST_F(ToolSidecar, ItsEditsReplaceTheFilesOwnAndTheRestIsKept) {
    Put("photo.jpg",
        WithXmp(CameraJpeg(40, 30), Sidecar("xmp:Rating=\"2\" xmp:CreatorTool=\"Camera firmware\"",
                                            Keywords("old", "older") + Title("Old title"))));
    // No CreatorTool here, so "Camera firmware" in the output can come only from the photo's own
    // packet.
    Put("photo.xmp", Sidecar("xmp:Rating=\"5\" xmp:Label=\"Red\"",
                             Keywords("harbour", "boats") + Title("Evening")));
    const auto has = [](const std::string& bytes, const char* text) {
        return bytes.find(text) != std::string::npos;
    };
    for (const bool thumbs : {false, true}) {
        const Result r =
            thumbs ? Run({"thumbs", dir / "photo.jpg", "--out", dir / "thumbs", "--fit", "20"})
                   : Run({"convert", dir / "photo.jpg", dir / "out.jpg"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string out = ReadFile(thumbs ? dir / "thumbs/photo.jpg" : dir / "out.jpg");
        for (const char* carried : {"xmp:Rating=\"5\"", "xmp:Label=\"Red\"", "harbour", "boats",
                                    "Evening", "Camera firmware", "Orvo Test Camera"})
            EXPECT_TRUE(has(out, carried)) << carried << (thumbs ? " thumbs" : " convert");
        // The search runs over all the bytes of the file, compressed data included, so the texts
        // looked for must be long enough not to turn up by chance.
        for (const char* replaced : {"Rating=\"2\"", "older", "Old title"})
            EXPECT_FALSE(has(out, replaced)) << replaced << (thumbs ? " thumbs" : " convert");
    }
    const Result r = Run({"convert", dir / "photo.jpg", dir / "plain.jpg", "--no-sidecar"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(ReadFile(dir / "plain.jpg"), "Old title"));
    EXPECT_FALSE(has(ReadFile(dir / "plain.jpg"), "harbour"));
}

TEST_F(ToolSidecar, ADamagedSidecarIsNamedAndIgnored) {
    const std::string photo = Put("c.jpg", CameraJpeg(30, 20));
    // Text that is not XML, an empty file, and a packet that stops inside the start tag of
    // rdf:Description, before its orientation.
    for (const std::string& damaged : {std::string("not xml at all"), std::string(""),
                                       Sidecar("tiff:Orientation=\"6\"").substr(0, 200)}) {
        Put("c.xmp", damaged);
        const Result r = Run({"convert", photo, dir / "c.png", "--force"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.err, HasSubstr("orvo convert: " + dir / "c.xmp" + ": damaged XMP sidecar"));
        // 30 x 20 is the photo by its own orientation, as if no sidecar were there.
        EXPECT_EQ(PngSize(ReadFile(dir / "c.png")), std::make_pair(30u, 20u));
    }
}

} // namespace
} // namespace tool_test
