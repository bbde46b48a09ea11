// What a lossless turn carries besides the picture: the EXIF orientation followed (against
// Pillow's ImageOps.exif_transpose), the EXIF thumbnail turned with the picture, the partial edge
// blocks trimmed and counted (or refused), and everything after the end-of-image marker kept:
// MP pictures turned with their index made true (against exiftool), other trailers byte for byte.
#include "kit_test_util.h"
#include "support/kit_memory_dest.h"

#include "platform/imaging_kit/lossless/jpeg_layout.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace kit_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using KitTurnTest = KitTest;

Bytes Jpeg(const Picture& p) {
    const kit_support::Written written = kit_support::WriteToMemory([&](HISDEST dest) {
        return _IS3WriteJPG(dest, p.rgb.data(), p.width, p.height, 92, 24, nullptr, 0);
    });
    EXPECT_TRUE(written.ok);
    return written.bytes;
}

void Put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Entry(Bytes& b, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    Put16(b, tag);
    Put16(b, type);
    Put32(b, count);
    Put32(b, value);
}

Bytes Segment(uint8_t marker, const Bytes& payload) {
    Bytes s = {0xFF, marker, static_cast<uint8_t>((payload.size() + 2) >> 8),
               static_cast<uint8_t>(payload.size() + 2)};
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

Bytes InsertAfterSoi(Bytes jpeg, const Bytes& segment) {
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

// An EXIF block (little-endian) with IFD0's orientation, the EXIF sub-directory's pixel
// dimensions and IFD1's JPEG thumbnail, then `tail` (data that is not padding, as a maker note's
// that a camera put after the thumbnail). The orientation is a SHORT, or of `orientation_type`
// with `orientation_count` values (the first the code, the others 0).
Bytes ExifApp1(uint16_t orientation, uint32_t width, uint32_t height, const Bytes& thumbnail,
               const Bytes& tail = {}, uint16_t orientation_type = 3,
               uint32_t orientation_count = 1) {
    Bytes t = {'I', 'I', 42, 0, 8, 0, 0, 0};
    Put16(t, 2); // IFD0 at 8
    Entry(t, 0x0112, orientation_type, orientation_count, orientation);
    Entry(t, 0x8769, 4, 1, 38);
    Put32(t, 68);
    Put16(t, 2); // EXIF sub-directory at 38
    Entry(t, 0xA002, 4, 1, width);
    Entry(t, 0xA003, 4, 1, height);
    Put32(t, 0);
    Put16(t, 2); // IFD1 at 68
    Entry(t, 0x0201, 4, 1, 98);
    Entry(t, 0x0202, 4, 1, static_cast<uint32_t>(thumbnail.size()));
    Put32(t, 0);
    t.insert(t.end(), thumbnail.begin(), thumbnail.end());
    t.insert(t.end(), tail.begin(), tail.end());
    Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), t.begin(), t.end());
    return Segment(0xE1, payload);
}

struct Turned {
    Bytes bytes;
    uint32_t error = 0;
    IS3JPGTransformInfo info{};
};

Turned TurnEx(const Bytes& jpeg, uint32_t code, uint32_t flags) {
    Turned out;
    HISSRC source = _IS3OpenMemorySource(jpeg.data(), jpeg.size());
    kit_support::Written written = kit_support::WriteToMemory([&](HISDEST dest) {
        const int ok = _IS3JPGTransformEx(source, dest, code, flags, &out.info);
        out.error = _IS3GetLastError();
        return ok;
    });
    _IS3CloseSource(source);
    if (written.ok)
        out.bytes = std::move(written.bytes);
    return out;
}

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

const char* const kTurnNames[] = {"auto", "", "", "", "", "right", "", "left"};

// What check_upright.py found of one turned file against Pillow's exif_transpose of its source.
struct Upright {
    std::string file, size;
    int difference = 0, orientation = 0;
    double mean = 0;
};

// Runs check_upright.py on the cases, each line "source <tab> turn <tab> turned file".
std::vector<Upright> CheckUpright(const fs::path& dir, const std::string& cases) {
    WriteFile(dir / "cases.txt", Bytes(cases.begin(), cases.end()));
    std::istringstream results(Output(std::string(kPython) +
                                      " " ORVO_SOURCE_DIR "/tests/imaging_kit/check_upright.py < " +
                                      (dir / "cases.txt").string()));
    std::vector<Upright> out;
    for (Upright u; results >> u.file >> u.difference >> u.mean >> u.size >> u.orientation;)
        out.push_back(u);
    return out;
}

// Each orientation code with a right turn, a left turn and "upright" gives what Pillow's
// exif_transpose and that turn give, with the tag made 1, the thumbnail and the pixel
// dimensions turned along.
TEST_F(KitTurnTest, FollowsTheOrientationAsPillowShowsIt) {
    if (!HaveTool(kPython) || !RunCommand(std::string(kPython) + " -c 'import PIL, numpy'"))
        GTEST_SKIP() << "Pillow and numpy are not installed";
    const Bytes thumbnail = Jpeg(Gradient(32, 16));
    std::ostringstream cases;
    std::map<std::string, uint32_t> applied;
    for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
        const Bytes photo =
            InsertAfterSoi(Jpeg(Gradient(64, 48)), ExifApp1(orientation, 64, 48, thumbnail));
        const fs::path original = dir / ("o" + std::to_string(orientation) + ".jpg");
        WriteFile(original, photo);
        for (const uint32_t code : {5u, 7u, 0u}) {
            SCOPED_TRACE(std::to_string(orientation) + " " + kTurnNames[code]);
            const Turned t = TurnEx(photo, code, IS3_JPGT_FOLLOW_ORIENTATION);
            EXPECT_EQ(t.info.orientation, orientation);
            if (orientation == 1 && code == 0) {
                EXPECT_EQ(t.error, uint32_t{IS3_ERR_UNCHANGED});
                EXPECT_TRUE(t.bytes.empty());
                continue;
            }
            ASSERT_EQ(t.error, 0u);
            const fs::path turned =
                dir / ("o" + std::to_string(orientation) + "-" + kTurnNames[code] + ".jpg");
            WriteFile(turned, t.bytes);
            applied[turned.string()] = t.info.code;
            cases << original.string() << '\t' << kTurnNames[code] << '\t' << turned.string()
                  << '\n';
        }
    }
    const std::vector<Upright> results = CheckUpright(dir, cases.str());
    for (const Upright& r : results) {
        const std::string& file = r.file;
        // Chroma upsampling differs by a few levels between a turned decode and a decode turned;
        // any other symmetry differs by a hundred or more on this gradient's edges.
        EXPECT_LE(r.difference, 4) << file;
        EXPECT_EQ(r.orientation, 1) << file;
        // The thumbnail and the EXIF size turned as the picture (32 x 16, 64 x 48 before).
        const bool swapped =
            applied[file] == 3 || applied[file] == 4 || applied[file] == 5 || applied[file] == 7;
        EXPECT_EQ(Output("exiftool -s3 -ExifImageWidth -ExifImageHeight " + file),
                  swapped ? "48\n64\n" : "64\n48\n")
            << file;
        EXPECT_EQ(Output("exiftool -b -ThumbnailImage " + file + " | exiftool -s3 -ImageSize -"),
                  swapped ? "16x32\n" : "32x16\n")
            << file;
    }
    EXPECT_EQ(results.size(), 23u);
}

// The plain quarter turns (_IS3JPGTransform) keep the tag as it is: they turn the stored picture.
TEST_F(KitTurnTest, PlainTurnsKeepTheTag) {
    const Bytes photo =
        InsertAfterSoi(Jpeg(Gradient(64, 48)), ExifApp1(6, 64, 48, Jpeg(Gradient(32, 16))));
    const Turned t = TurnEx(photo, 5, 0);
    ASSERT_EQ(t.error, 0u);
    EXPECT_EQ(t.info.code, 5u);
    WriteFile(dir / "t.jpg", t.bytes);
    EXPECT_EQ(Output("exiftool -s3 -n -Orientation -ThumbnailImage -b " + (dir / "t.jpg").string() +
                     " | head -c 1"),
              "6");
}

// A thumbnail that does not turn is removed rather than left unturned; XMP's copy of the
// orientation follows the EXIF tag.
TEST_F(KitTurnTest, AThumbnailThatDoesNotTurnGoesAndXmpFollows) {
    if (!HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
                            "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                            "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                            "<rdf:Description xmlns:tiff='http://ns.adobe.com/tiff/1.0/' "
                            "tiff:Orientation='6'/></rdf:RDF></x:xmpmeta>";
    const Bytes photo = InsertAfterSoi(
        InsertAfterSoi(Jpeg(Gradient(64, 48)), Segment(0xE1, Bytes(xmp.begin(), xmp.end()))),
        ExifApp1(6, 64, 48, Bytes(300, 0x55)));
    const Turned t = TurnEx(photo, 0, IS3_JPGT_FOLLOW_ORIENTATION);
    ASSERT_EQ(t.error, 0u);
    WriteFile(dir / "t.jpg", t.bytes);
    EXPECT_EQ(Output("exiftool -s3 -n -EXIF:Orientation -XMP:Orientation -ThumbnailLength " +
                     (dir / "t.jpg").string()),
              "1\n1\n");
}

// A thumbnail whose turned copy is larger (a camera's own Huffman tables against TurboJPEG's
// standard ones) is kept turned: in its place when it ends the block, else moved to the block's
// end with the data after it left where it was.
TEST_F(KitTurnTest, ALargerTurnedThumbnailIsKept) {
    if (!HaveTool("exiftool") || !HaveTool("jpegtran"))
        GTEST_SKIP() << "exiftool and jpegtran are needed";
    WriteFile(dir / "plain.jpg", Jpeg(Gradient(64, 32)));
    ASSERT_TRUE(RunCommand("jpegtran -optimize -outfile " + (dir / "thumb.jpg").string() + " " +
                           (dir / "plain.jpg").string()));
    const Bytes thumbnail = ReadFile(dir / "thumb.jpg");
    ASSERT_GT(TurnEx(thumbnail, 5, 0).bytes.size(), thumbnail.size());
    const Bytes tail(40, 0x77);
    for (const bool at_end : {true, false}) {
        SCOPED_TRACE(at_end ? "at the end" : "data after it");
        const Bytes photo = InsertAfterSoi(Jpeg(Gradient(64, 48)),
                                           ExifApp1(1, 64, 48, thumbnail, at_end ? Bytes{} : tail));
        const Turned t = TurnEx(photo, 5, IS3_JPGT_FOLLOW_ORIENTATION);
        ASSERT_EQ(t.error, 0u);
        const fs::path file = dir / "t.jpg";
        WriteFile(file, t.bytes);
        EXPECT_EQ(
            Output("exiftool -b -ThumbnailImage " + file.string() + " | exiftool -s3 -ImageSize -"),
            "32x64\n");
        if (!at_end) {
            const auto found =
                std::search(t.bytes.begin(), t.bytes.end(), tail.begin(), tail.end());
            EXPECT_NE(found, t.bytes.end()) << "the data after the thumbnail was lost";
        }
    }
}

// One rule for the orientation, in the turn as in the load: the first EXIF segment's, stored as
// a SHORT, a LONG or two SHORTs; XMP's when EXIF has none. Every EXIF segment and XMP say 1
// after it.
TEST_F(KitTurnTest, TheOrientationComesFromOneRule) {
    if (!HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    const std::string xmp8 = std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
                             "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                             "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                             "<rdf:Description xmlns:tiff='http://ns.adobe.com/tiff/1.0/'>"
                             "<tiff:Orientation>8</tiff:Orientation></rdf:Description>"
                             "</rdf:RDF></x:xmpmeta>";
    const Bytes picture = Jpeg(Gradient(64, 48));
    const Bytes thumbnail = Jpeg(Gradient(32, 16));
    const struct {
        const char* name;
        Bytes photo;
        uint32_t orientation;
    } cases[] = {
        {"LONG", InsertAfterSoi(picture, ExifApp1(6, 64, 48, thumbnail, {}, 4, 1)), 6},
        {"two SHORTs", InsertAfterSoi(picture, ExifApp1(6, 64, 48, thumbnail, {}, 3, 2)), 6},
        {"a second EXIF segment",
         InsertAfterSoi(InsertAfterSoi(picture, ExifApp1(3, 64, 48, thumbnail)),
                        ExifApp1(6, 64, 48, thumbnail)),
         6},
        {"XMP alone", InsertAfterSoi(picture, Segment(0xE1, Bytes(xmp8.begin(), xmp8.end()))), 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HISSRC source = _IS3OpenMemorySource(c.photo.data(), c.photo.size());
        HISMETA meta = _IS3ReadMetadata(source);
        ASSERT_NE(meta, nullptr);
        EXPECT_EQ(_IS3GetMetadataOrientation(meta), c.orientation);
        _IS3ReleaseMetadata(meta);
        _IS3CloseSource(source);
        const Turned t = TurnEx(c.photo, 0, IS3_JPGT_FOLLOW_ORIENTATION);
        ASSERT_EQ(t.error, 0u);
        EXPECT_EQ(t.info.orientation, c.orientation);
        EXPECT_EQ(t.info.code, c.orientation == 6 ? 5u : 7u);
        WriteFile(dir / "t.jpg", t.bytes);
        std::istringstream values(
            Output("exiftool -a -s3 -n -Orientation " + (dir / "t.jpg").string()));
        for (std::string line; std::getline(values, line);)
            EXPECT_EQ(line.substr(0, line.find(' ')), "1"); // two SHORTs: "1 0"
    }
}

// A 4:1:1 picture turns (turned, it is 1:4, which TurboJPEG's header reader has no name for); a
// 12-bit one is refused as a variant not supported, not as a damaged file.
TEST_F(KitTurnTest, FourOneOneTurnsAndTwelveBitsAreNotSupported) {
    const fs::path faults = ORVO_SOURCE_DIR "/tests/data/jpeg_variants";
    const Bytes s411 = ReadFile(faults / "s411_small.jpg");
    const Turned t = TurnEx(s411, 5, 0);
    ASSERT_EQ(t.error, 0u);
    const Picture before = Decode(s411), after = Decode(t.bytes);
    EXPECT_EQ(after.width, before.height);
    EXPECT_EQ(after.height, before.width);
    const Turned twelve = TurnEx(ReadFile(faults / "jpeg12bit.jpg"), 5, 0);
    EXPECT_EQ(twelve.error, uint32_t{IS3_ERR_UNSUPPORTED});
}

// Partial coding units: trimmed and counted in the stored picture's terms, or refused with
// PERFECT; a turn that the orientation cancels trims nothing.
TEST_F(KitTurnTest, PartialEdgeBlocksAreTrimmedAndCountedOrRefused) {
    // 61 x 45 at 4:2:0 (16 x 16 coding units): 13 columns and 13 rows beyond the last whole one.
    const Bytes photo = Jpeg(Gradient(61, 45));
    const struct {
        uint32_t code;
        uint32_t columns, rows;
    } cases[] = {{5, 0, 13}, {7, 13, 0}, {6, 13, 13}, {1, 13, 0}, {2, 0, 13}, {3, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const Turned t = TurnEx(photo, c.code, 0);
        ASSERT_EQ(t.error, 0u);
        EXPECT_EQ(t.info.trimmed_columns, c.columns);
        EXPECT_EQ(t.info.trimmed_rows, c.rows);
        const Turned perfect = TurnEx(photo, c.code, IS3_JPGT_PERFECT);
        EXPECT_EQ(perfect.error, c.columns + c.rows == 0 ? 0u : uint32_t{IS3_ERR_NOT_PERFECT});
        EXPECT_EQ(perfect.bytes.empty(), c.columns + c.rows != 0);
    }
    const Bytes tagged = InsertAfterSoi(photo, ExifApp1(6, 61, 45, Jpeg(Gradient(32, 16))));
    const Turned left =
        TurnEx(tagged, 7, IS3_JPGT_FOLLOW_ORIENTATION | IS3_JPGT_PERFECT); // 6 then left: none
    EXPECT_EQ(left.error, 0u);
    EXPECT_EQ(left.info.code, 0u);
    EXPECT_EQ(Decode(left.bytes).width, 61u);
}

// An MP file made in code: the main picture with an MP index in APP2, and a preview after it.
Bytes MultiPicture(const Bytes& main, const Bytes& preview, const Bytes& junk) {
    Bytes t = {'I', 'I', 42, 0, 8, 0, 0, 0};
    Put16(t, 3);
    Entry(t, 0xB000, 7, 4, 0x30303130); // "0100"
    Entry(t, 0xB001, 4, 1, 2);
    Entry(t, 0xB002, 7, 32, 50);
    Put32(t, 0);
    const size_t entries = t.size();
    t.resize(entries + 32);
    Bytes payload = {'M', 'P', 'F', 0};
    payload.insert(payload.end(), t.begin(), t.end());
    Bytes file = InsertAfterSoi(main, Segment(0xE2, payload));
    // Entries: the main picture (offset 0), the preview after some junk, offsets from the MP
    // header (the byte-order mark after "MPF\0").
    const size_t header = 2 + 4 + 4, at = header + entries;
    const uint32_t main_size = static_cast<uint32_t>(file.size());
    const uint32_t preview_offset = static_cast<uint32_t>(file.size() + junk.size() - header);
    const uint32_t fields[] = {
        0x030000,       main_size, 0, 0, 0x010001, static_cast<uint32_t>(preview.size()),
        preview_offset, 0};
    for (int i = 0; i < 8; ++i) {
        if (i == 3 || i == 7)
            continue; // the two dependent-picture fields, zero
        for (int b = 0; b < 4; ++b)
            file[at + size_t(i) * 4 + size_t(b)] = static_cast<uint8_t>(fields[i] >> (8 * b));
    }
    file.insert(file.end(), junk.begin(), junk.end());
    file.insert(file.end(), preview.begin(), preview.end());
    return file;
}

TEST_F(KitTurnTest, TrailersAreKeptAndMultiPicturesTurned) {
    const Bytes photo = Jpeg(Gradient(64, 48));
    const Bytes trailer = {'m', 'a', 'k', 'e', 'r', 0, 1, 2, 0xFF, 0xD9, 0xFF, 0xD8};
    Bytes with_trailer = photo;
    with_trailer.insert(with_trailer.end(), trailer.begin(), trailer.end());
    const Turned plain = TurnEx(with_trailer, 5, 0);
    ASSERT_EQ(plain.error, 0u);
    ASSERT_GT(plain.bytes.size(), trailer.size());
    EXPECT_EQ(Bytes(plain.bytes.end() - static_cast<ptrdiff_t>(trailer.size()), plain.bytes.end()),
              trailer);

    if (!HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    const Bytes mp = MultiPicture(photo, Jpeg(Gradient(32, 16)), {'j', 'u', 'n', 'k'});
    WriteFile(dir / "mp.jpg", mp);
    ASSERT_EQ(Output("exiftool -b -PreviewImage " + (dir / "mp.jpg").string() +
                     " | exiftool -s3 -ImageSize -"),
              "32x16\n")
        << "the fixture is an MP file";
    const Turned turned = TurnEx(mp, 5, 0);
    ASSERT_EQ(turned.error, 0u);
    WriteFile(dir / "turned.jpg", turned.bytes);
    const std::string file = (dir / "turned.jpg").string();
    EXPECT_EQ(Output("exiftool -b -PreviewImage " + file + " | exiftool -s3 -ImageSize -"),
              "16x32\n");
    EXPECT_EQ(Output("exiftool -validate -warning -a -s3 " + file), "OK\n");
}

// The JPEG files (.jpg, .jpeg in any case) of the folder and its folders.
std::vector<fs::path> CorpusJpegs(const fs::path& corpus) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (entry.is_regular_file() && (ext == ".jpg" || ext == ".jpeg"))
            found.push_back(entry.path());
    }
    return found;
}

// The corpus's photos stored with an orientation other than 1, each with a right turn, a left
// turn and "upright", against Pillow; partial edge blocks trimmed are left out of the comparison.
TEST_F(KitTurnTest, CorpusOrientationsAsPillowShowsThem) {
    const fs::path corpus = fs::path(ORVO_SHARED_DIR) / "corpus" / "real";
    if (!fs::exists(corpus))
        GTEST_SKIP() << "the shared photo corpus is absent";
    if (!HaveTool(kPython) || !RunCommand(std::string(kPython) + " -c 'import PIL, numpy'"))
        GTEST_SKIP() << "Pillow and numpy are not installed";
    std::ostringstream cases;
    std::map<std::string, std::string> names;
    size_t made = 0;
    for (const fs::path& path : CorpusJpegs(corpus)) {
        const Bytes photo = ReadFile(path);
        for (const uint32_t code : {5u, 7u, 0u}) {
            const Turned t = TurnEx(photo, code, IS3_JPGT_FOLLOW_ORIENTATION);
            if (t.info.orientation < 2 || t.info.orientation > 8)
                break;
            ASSERT_EQ(t.error, 0u) << path;
            const fs::path turned = dir / ("c" + std::to_string(made++) + ".jpg");
            WriteFile(turned, t.bytes);
            names[turned.string()] = fs::relative(path, corpus).string() + " " +
                                     std::to_string(t.info.orientation) + " " + kTurnNames[code];
            cases << path.string() << '\t' << kTurnNames[code] << '\t' << turned.string() << '\n';
        }
    }
    const std::vector<Upright> results = CheckUpright(dir, cases.str());
    for (const Upright& r : results) {
        std::printf("%-62s -> %-9s max %3d mean %.3f\n", names[r.file].c_str(), r.size.c_str(),
                    r.difference, r.mean);
        EXPECT_LT(r.mean, 1.0) << names[r.file];
        EXPECT_EQ(r.orientation, 1) << names[r.file];
    }
    EXPECT_EQ(results.size(), made);
    EXPECT_GT(results.size(), 0u);
}

std::set<std::string> Warnings(const std::string& file) {
    std::istringstream lines(Output("exiftool -validate -warning -a -s3 " + file));
    std::set<std::string> out;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Warning") == std::string::npos && line != "OK")
            out.insert(line);
    }
    return out;
}

// The photos of the corpus with data after their end-of-image marker, turned right by the
// plain quarter turn: an MP file's pictures readable by exiftool with no new warning and its
// preview turned, any other trailer byte for byte at the end.
TEST_F(KitTurnTest, CorpusTrailersComeThrough) {
    const fs::path corpus = fs::path(ORVO_SHARED_DIR) / "corpus" / "real";
    if (!fs::exists(corpus))
        GTEST_SKIP() << "the shared photo corpus is absent";
    if (!HaveTool("exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    size_t photos = 0, with_trailer = 0, multi = 0;
    for (const fs::path& path : CorpusJpegs(corpus)) {
        const Bytes photo = ReadFile(path);
        const auto layout = kit::lossless::ReadLayout(photo);
        if (!layout)
            continue;
        ++photos;
        if (layout->end == photo.size())
            continue;
        ++with_trailer;
        const std::string name = fs::relative(path, corpus).string();
        SCOPED_TRACE(name);
        const Turned turned = TurnEx(photo, 5, 0);
        ASSERT_EQ(turned.error, 0u);
        const Bytes trailer(photo.begin() + static_cast<ptrdiff_t>(layout->end), photo.end());
        const std::string out = (dir / "turned.jpg").string();
        WriteFile(out, turned.bytes);
        const bool mp = kit::lossless::FindApp(*layout, photo, 2, {"MPF\0", 4}) != nullptr;
        std::string result;
        if (mp) {
            ++multi;
            const std::set<std::string> before = Warnings(path.string()), after = Warnings(out);
            for (const std::string& w : after)
                EXPECT_TRUE(before.count(w)) << "new warning: " << w;
            // The second picture, whatever exiftool names it by its type.
            auto preview_size = [](const std::string& file) {
                return Output("exiftool -b -MPImage2:PreviewImage -MPImage2:MPImage2 '" + file +
                              "' 2>/dev/null | exiftool -s3 -ImageSize - 2>/dev/null");
            };
            const std::string size_before = preview_size(path.string());
            const std::string size_after = preview_size(out);
            const size_t x = size_before.find('x');
            if (x == std::string::npos) {
                EXPECT_EQ(size_after, "");
                result = "MP index points past the file's end: kept as it was";
            } else {
                EXPECT_EQ(size_after, size_before.substr(x + 1, size_before.size() - x - 2) + "x" +
                                          size_before.substr(0, x) + "\n");
                result = "MP preview " + size_before.substr(0, size_before.size() - 1) + " -> " +
                         size_after.substr(0, size_after.size() - 1);
            }
            result += ", exiftool warnings " + std::to_string(before.size()) + " -> " +
                      std::to_string(after.size());
        } else {
            ASSERT_GE(turned.bytes.size(), trailer.size());
            EXPECT_TRUE(std::equal(trailer.begin(), trailer.end(),
                                   turned.bytes.end() - static_cast<ptrdiff_t>(trailer.size())));
            result = "copied byte for byte";
        }
        std::printf("%-60s %8zu bytes after EOI: %s\n", name.c_str(), trailer.size(),
                    result.c_str());
    }
    std::printf("%zu photos, %zu with data after the picture (%zu MP files)\n", photos,
                with_trailer, multi);
    EXPECT_GT(with_trailer, 0u);
}

} // namespace
} // namespace kit_test
