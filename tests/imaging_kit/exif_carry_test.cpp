// A JPEG's EXIF block carried into the JPEG files made from it: each value kept (the maker note
// byte for byte, where it was), the size and orientation made true, the first directory's
// storage tags and the thumbnail left out, in both byte orders; what the directories lack is
// added, and a block that cannot be rewritten is carried through exiv2. The files written are
// read back by the kit's tag list, which is exiv2's reading.
#include "kit_test_util.h"
#include "support/kit_memory_dest.h"

#include "fixture_builders/jpeg_builder.h"
#include "platform/imaging_kit/lossless/jpeg_layout.h"
#include "platform/win32/global_memory.h"

#include <algorithm>
#include <sstream>

namespace kit_test {
namespace {

namespace jb = jpeg_builder;
using Bytes = std::vector<uint8_t>;
using KitExifCarryTest = KitTest;

constexpr uint32_t kWidth = 16, kHeight = 8;

// A maker note whose bytes would show any move or rewrite.
const Bytes kMakerNote = {'O', 'r', 'v', 'o', 0, 0, 0, 42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

Bytes Jpeg(uint32_t width, uint32_t height) {
    const Picture p = Gradient(width, height);
    const kit_support::Written written = kit_support::WriteToMemory([&](HISDEST dest) {
        return _IS3WriteJPG(dest, p.rgb.data(), width, height, 90, 24, nullptr, 0);
    });
    EXPECT_TRUE(written.ok);
    return written.bytes;
}

// A photo with `tiff` as its EXIF block, and `xmp` as its XMP packet when there is one.
Bytes PhotoWithExif(const Bytes& tiff, const std::string& xmp = "") {
    Bytes jpeg = Jpeg(64, 32);
    Bytes segments = jb::App1(jb::Cat({jb::Text("Exif"), {0, 0}, tiff}));
    if (!xmp.empty())
        segments = jb::Cat(
            {segments, jb::App1(jb::Cat({jb::Text(kit::lossless::kXmpSignature), jb::Text(xmp)}))});
    const auto at = static_cast<ptrdiff_t>(kit::lossless::HeaderInsertionPoint(jpeg));
    jpeg.insert(jpeg.begin() + at, segments.begin(), segments.end());
    return jpeg;
}

// A kWidth x kHeight picture written with the metadata of `source`, stored in `orientation`.
Bytes Carried(const Bytes& source, uint32_t orientation) {
    HISSRC src = _IS3OpenMemorySource(source.data(), source.size());
    HISMETA meta = _IS3ReadMetadata(src);
    _IS3CloseSource(src);
    EXPECT_NE(meta, nullptr);
    const Picture p = Gradient(kWidth, kHeight);
    const kit_support::Written written = kit_support::WriteToMemory([&](HISDEST dest) {
        return _IS3SetDestMetadata(dest, meta, orientation) != 0 &&
               _IS3WriteJPG(dest, p.rgb.data(), kWidth, kHeight, 90, 24, nullptr, 0) != 0;
    });
    _IS3ReleaseMetadata(meta);
    EXPECT_TRUE(written.ok);
    return written.bytes;
}

// The payload of the first APP1 segment of `signature`, after the signature.
Bytes App1Payload(const Bytes& jpeg, std::string_view signature) {
    using namespace kit::lossless;
    const auto layout = ReadLayout(jpeg);
    const Segment* app1 = layout ? FindApp(*layout, jpeg, 1, signature) : nullptr;
    if (app1 == nullptr)
        return {};
    const auto begin =
        jpeg.begin() + static_cast<ptrdiff_t>(app1->PayloadOffset() + signature.size());
    return Bytes(begin, begin + static_cast<ptrdiff_t>(app1->PayloadSize() - signature.size()));
}

Bytes ExifBlock(const Bytes& jpeg) {
    return App1Payload(jpeg, kit::lossless::kExifSignature);
}

// The kit's tag list of a JPEG file: "group name 0xtag value" lines.
std::vector<std::string> Tags(const Bytes& jpeg) {
    std::vector<std::string> lines;
    HISSRC source = _IS3OpenMemorySource(jpeg.data(), jpeg.size());
    HISEXIF exif = _IS3EXIFInitialize(source, 0, 2);
    _IS3CloseSource(source);
    if (exif == nullptr)
        return lines;
    HGLOBAL text = nullptr;
    uint32_t length = 0;
    if (_IS3EXIFGetTagList(exif, &text, &length, 255) != 0 && text != nullptr) {
        std::istringstream in(std::string(static_cast<const char*>(text), length));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        GlobalFree(text);
    }
    _IS3EXIFRelease(exif);
    return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool HasGroup(const std::vector<std::string>& lines, const std::string& group) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(group + " ", 0) == 0; });
}

size_t Find(const Bytes& haystack, const Bytes& needle) {
    return static_cast<size_t>(
        std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) -
        haystack.begin());
}

TEST_F(KitExifCarryTest, ValuesKeptSizeAndOrientationMadeTrue) {
    const Bytes thumbnail = Jpeg(8, 4);
    for (const jb::Order order : {jb::Order::Little, jb::Order::Big}) {
        SCOPED_TRACE(order == jb::Order::Big ? "MM" : "II");
        jb::Tiff tiff(order);
        tiff.AddDirectory({jb::Short(0x0100, 4000), jb::Ascii(0x010F, "Orvo"), jb::Short(0x0112, 6),
                           jb::Rational(0x011A, 72, 1), jb::Link(0x8769, 1)});
        tiff.AddDirectory(
            {jb::Rational(0x829A, 1, 640),
             jb::Raw(0x927C, jb::kUndefined, static_cast<uint32_t>(kMakerNote.size()), kMakerNote),
             jb::Short(0xA002, 4000), jb::Short(0xA003, 3000)});
        const int blob = tiff.AddBlob(thumbnail);
        tiff.AddDirectory({jb::Tiff::BlobOffset(0x0201, blob),
                           jb::Long(0x0202, static_cast<uint32_t>(thumbnail.size()))});
        tiff.SetNext(0, 2);
        const Bytes block = tiff.Build();

        const Bytes out = Carried(PhotoWithExif(block), 1);
        const std::vector<std::string> tags = Tags(out);
        EXPECT_TRUE(Has(tags, "Image Make 0x010f Orvo"));
        EXPECT_TRUE(Has(tags, "Image XResolution 0x011a 72"));
        EXPECT_TRUE(Has(tags, "Image Orientation 0x0112 top, left"));
        EXPECT_TRUE(Has(tags, "Photo ExposureTime 0x829a 1/640 s"));
        EXPECT_TRUE(Has(tags, "Photo PixelXDimension 0xa002 16"));
        EXPECT_TRUE(Has(tags, "Photo PixelYDimension 0xa003 8"));
        EXPECT_FALSE(HasGroup(tags, "Thumbnail"));
        EXPECT_FALSE(std::any_of(tags.begin(), tags.end(), [](const std::string& l) {
            return l.find(" 0x0100 ") != std::string::npos;
        })) << "the source's ImageWidth";

        const Bytes carried = ExifBlock(out);
        EXPECT_EQ(Find(carried, kMakerNote), Find(block, kMakerNote)) << "the maker note moved";
        EXPECT_LT(Find(carried, kMakerNote), carried.size());
        EXPECT_EQ(carried.size(), block.size() - thumbnail.size()) << "the thumbnail is cut off";
    }
}

TEST_F(KitExifCarryTest, WhatTheDirectoriesLackIsAdded) {
    jb::Tiff tiff(jb::Order::Big);
    tiff.AddDirectory({jb::Ascii(0x010F, "Orvo"), jb::Link(0x8769, 1)});
    tiff.AddDirectory(
        {jb::Rational(0x829A, 1, 640),
         jb::Raw(0x927C, jb::kUndefined, static_cast<uint32_t>(kMakerNote.size()), kMakerNote)});
    const Bytes block = tiff.Build();
    for (const uint32_t orientation : {1u, 6u}) {
        const Bytes out = Carried(PhotoWithExif(block), orientation);
        const std::vector<std::string> tags = Tags(out);
        EXPECT_TRUE(Has(tags, "Image Make 0x010f Orvo"));
        EXPECT_TRUE(Has(tags, "Photo ExposureTime 0x829a 1/640 s"));
        EXPECT_TRUE(Has(tags, "Photo PixelXDimension 0xa002 16"));
        EXPECT_TRUE(Has(tags, "Photo PixelYDimension 0xa003 8"));
        // A picture stored upright needs no orientation; any other gets its code.
        EXPECT_EQ(Has(tags, "Image Orientation 0x0112 right, top"), orientation == 6);
        EXPECT_EQ(Find(ExifBlock(out), kMakerNote), Find(block, kMakerNote));
    }
}

TEST_F(KitExifCarryTest, ABlockWithoutExifDirectoryGoesThroughExiv2) {
    jb::Tiff tiff(jb::Order::Little);
    tiff.AddDirectory({jb::Ascii(0x010F, "Orvo"), jb::Ascii(0x8298, "Tester")});
    const std::vector<std::string> tags = Tags(Carried(PhotoWithExif(tiff.Build()), 1));
    EXPECT_TRUE(Has(tags, "Image Make 0x010f Orvo"));
    EXPECT_TRUE(Has(tags, "Image Copyright 0x8298 Tester"));
    EXPECT_TRUE(Has(tags, "Photo PixelXDimension 0xa002 16"));
}

// A packet as an editor writes it, naming `property` in the tiff namespace.
std::string Packet(const std::string& property) {
    return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
           "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
           "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description rdf:about='uuid:orvo' xmlns:dc='http://purl.org/dc/elements/1.1/' "
           "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:" +
           property +
           "><dc:creator><rdf:Seq><rdf:li>Orvo Tester</rdf:li></rdf:Seq></dc:creator>"
           "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}

// A packet is carried as it stands but for the values a new picture changes, under the prefix the
// packet binds to their namespace: what exiv2 refuses (a property given twice) stays too.
TEST_F(KitExifCarryTest, AnXmpPacketIsCarriedWithOnlyWhatChangesEdited) {
    jb::Tiff tiff(jb::Order::Little);
    tiff.AddDirectory({jb::Ascii(0x010F, "Orvo"), jb::Link(0x8769, 1)});
    tiff.AddDirectory({jb::Rational(0x829A, 1, 640)});
    const Bytes block = tiff.Build();
    const std::string xmp_ns = " xmlns:xmp='http://ns.adobe.com/xap/1.0/'";
    const struct {
        const char* what;
        std::string source, carried;
    } cases[] = {
        {"says nothing that changes", Packet("Make='Orvo'"), Packet("Make='Orvo'")},
        {"an orientation attribute", Packet("Orientation='6'"), Packet("Orientation='1'")},
        {"a property twice, an orientation element",
         Packet("Make='A'><tiff:Make>B</tiff:Make><tiff:Orientation>8</tiff:Orientation"),
         Packet("Make='A'><tiff:Make>B</tiff:Make><tiff:Orientation>1</tiff:Orientation")},
        {"the sizes", Packet("ImageWidth=\"4000\" tiff:ImageLength='3000'"),
         Packet("ImageWidth=\"16\" tiff:ImageLength='8'")},
        {"another namespace's Orientation", Packet("Make='O' xmlns:o='urn:o' o:Orientation='6'"),
         Packet("Make='O' xmlns:o='urn:o' o:Orientation='6'")},
        {"thumbnails",
         Packet("Make='O'" + xmp_ns +
                "><xmp:Thumbnails><rdf:Alt><rdf:li>AAAA</rdf:li></rdf:Alt></xmp:Thumbnails"),
         Packet("Make='O'" + xmp_ns)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes p =
            App1Payload(Carried(PhotoWithExif(block, c.source), 1), kit::lossless::kXmpSignature);
        EXPECT_EQ(std::string(p.begin(), p.end()), c.carried);
    }
}

// Extended XMP (the segments that continue a packet too large for one) comes along as it stands,
// after its packet.
TEST_F(KitExifCarryTest, ExtendedXmpIsCarried) {
    jb::Tiff tiff(jb::Order::Little);
    tiff.AddDirectory({jb::Ascii(0x010F, "Orvo"), jb::Link(0x8769, 1)});
    tiff.AddDirectory({jb::Rational(0x829A, 1, 640)});
    Bytes photo = PhotoWithExif(tiff.Build(), Packet("Orientation='6'"));
    const Bytes extension = jb::App1(jb::Cat({jb::Text(kit::lossless::kXmpExtensionSignature),
                                              jb::Text("0123456789ABCDEF0123456789ABCDEF"),
                                              {0, 0, 0, 5, 0, 0, 0, 0},
                                              jb::Text("<x/>\n")}));
    const auto at = static_cast<ptrdiff_t>(kit::lossless::HeaderInsertionPoint(photo));
    photo.insert(photo.begin() + at, extension.begin(), extension.end());
    const Bytes carried = Carried(photo, 1);
    EXPECT_NE(std::search(carried.begin(), carried.end(), extension.begin(), extension.end()),
              carried.end());
    const Bytes p = App1Payload(carried, kit::lossless::kXmpSignature);
    EXPECT_EQ(std::string(p.begin(), p.end()), Packet("Orientation='1'"));
}

} // namespace
} // namespace kit_test
