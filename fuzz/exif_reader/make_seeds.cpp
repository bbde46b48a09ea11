// Writes the seed inputs of fuzz_exif_decode, made with the test builders, into a folder:
//   fuzz_exif_decode_seeds fuzz/corpus/fuzz_exif_decode
#include "fixture_builders/jpeg_builder.h"

#include <cstdio>
#include <fstream>
#include <string>

using namespace jpeg_builder;

namespace {

// The folder must already exist, because the stream creates or truncates the file but makes no
// directories. The temporary stream closes at the end of the statement, so each seed is flushed
// before the next is started.
void Write(const std::string& folder, const std::string& name, const Bytes& bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The extra bytes go between the EXIF section and the frame header, so they must be complete
// sections of their own, as Com gives in main.
Bytes Photo(const Bytes& exif, const Bytes& extra = {}) {
    return Cat({Soi(), App0Jfif(), App1(exif), extra, Sof(480, 640), Sos(), Eoi()});
}

// A camera's block: IFD0, EXIF and interoperability sub-directories, IFD1 with a thumbnail.
Bytes CameraBlock(Order order) {
    Tiff tiff(order);
    // The blob comes first because the last directory needs its handle. The thumbnail is a small
    // JPEG with markers of its own, nested inside the EXIF block.
    const int thumb = tiff.AddBlob(Cat({Soi(), Sof(8, 8), Sos(), Eoi()}));
    // Links name directories by the order they are added, counting from 0, and may point ahead: 1
    // here is the EXIF directory added next, and 2 inside that one is the interoperability
    // directory.
    tiff.AddDirectory({Ascii(0x010E, "Description"), Ascii(0x010F, "Maker"),
                       Ascii(0x0110, "Model 1"), Short(0x0112, 6), Rational(0x011A, 72, 1),
                       Rational(0x011B, 72, 1), Short(0x0128, 2), Link(0x8769, 1)});
    // Values of up to four bytes, such as the unterminated "0230", fit in a TIFF entry itself.
    // Rationals and the eight zero bytes of 0x9286 do not, so the entry holds an offset to them.
    // 56 over 10 reads as 5.6, and -1 over 2 gives a negative value.
    tiff.AddDirectory({Rational(0x829A, 1, 125),
                       Rational(0x829D, 56, 10),
                       Short(0x8822, 2),
                       Short(0x8827, 100),
                       Raw(0x9000, kUndefined, 4, Text("0230")),
                       Ascii(0x9003, "2024:05:06 07:08:09"),
                       Rational(0x9102, 4, 1),
                       SRational(0x9201, 7, 1),
                       Rational(0x9202, 5, 1),
                       SRational(0x9203, -1, 2),
                       SRational(0x9204, 0, 3),
                       Rational(0x9205, 3, 1),
                       Rational(0x9206, 10, 1),
                       Short(0x9207, 5),
                       Short(0x9208, 1),
                       Short(0x9209, 0x19),
                       Rational(0x920A, 50, 1),
                       Raw(0x9286, kUndefined, 8, Bytes(8, 0)),
                       Long(0xA002, 3000),
                       Long(0xA003, 2000),
                       Link(0xA005, 2),
                       Rational(0xA20E, 2000, 1),
                       Rational(0xA20F, 2000, 1),
                       Short(0xA210, 2)});
    tiff.AddDirectory({Ascii(0x0001, "R98"), Raw(0x0002, kUndefined, 4, Text("0100"))});
    // The 18 is a literal, not taken from the blob: a change to the thumbnail's sections has to be
    // carried over here.
    tiff.AddDirectory({Tiff::BlobOffset(0x0201, thumb), Long(0x0202, 18)});
    tiff.SetNext(0, 3);
    return ExifPayload(tiff);
}

// Every field type once, and one value of no components.
Bytes AllTypes() {
    // The tags also occur in CameraBlock, but all except 0x9209 have another type here: 0x829D is
    // a rational there and a float here.
    return ExifPayload(Order::Little, {Byte(0x8822, 3), SByte(0x9207, -1), SShort(0x8827, -5),
                                       SLong(0x9208, -7), Float(0x829D, 2.8f), Double(0x920A, 35.0),
                                       Raw(0x9209, kShort, 0, {1, 0, 0, 0})});
}

// IFD0 links to itself as its next directory and its EXIF sub-directory.
Bytes Loop() {
    Tiff tiff(Order::Big);
    tiff.AddDirectory({Ascii(0x0110, "loop"), Link(0x8769, 0)});
    tiff.SetNext(0, 0);
    return ExifPayload(tiff);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    Write(out, "minimal.jpg", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02});
    Write(out, "jfif.jpg",
          Cat({Soi(), App0Jfif(), Com("a comment\r\n"), Sof(2, 3, 1, 0xC2), Sos(), Eoi()}));
    Write(out, "camera-le.jpg", Photo(CameraBlock(Order::Little)));
    Write(out, "camera-be.jpg", Photo(CameraBlock(Order::Big), Com("after the block")));
    Write(out, "all-types.jpg", Photo(AllTypes()));
    Write(out, "loop.jpg", Photo(Loop()));
    // In JPEG the end marker 0xD9 stands alone; here it is built as a section, with Sos still to
    // follow.
    Write(out, "eoi-with-length.jpg", Cat({Soi(), App1(Loop()), Section(0xD9, {}), Sos()}));
    // JPEG allows fill bytes of 0xFF before a marker, so the five here run into the 0xFF that
    // starts the next section.
    Write(out, "padding.jpg", Cat({Soi(), Bytes(5, 0xFF), App(2, Text("ICC_PROFILE")), Sos()}));
    return 0;
}
