// Tiny synthetic DNG files (and their ordinary-TIFF cousins) built in memory, for tests of
// anything that decodes camera RAW files. The standard library only, and libjpeg-turbo for the
// tiles of lossy DNG files.
//
// The default file is a 64 x 48 uncompressed 16-bit Bayer DNG (RGGB) of about 6.6 KB that LibRaw
// decodes: one IFD with the raw image in one strip, the colour matrix of linear sRGB (so a flat
// area of pure red, green or blue comes out pure) and an as-shot neutral of 1, 1, 1. The picture
// is a scene function sampled at each sensor site; the default scene has four flat quadrants:
// red (top left), green (top right), blue (bottom left) and white (bottom right).
//
//   dng::Options options;
//   options.order = dng::ByteOrder::Big;
//   options.orientation = 6;               // turned a quarter right when shown: 48 x 64
//   std::vector<uint8_t> file = dng::Build(options);
//
// Variants: either byte order, any size (LibRaw wants 22 x 22 at least), any TIFF orientation,
// a monochrome linear-raw file (Mosaic::None), a lossy DNG (Mosaic::LossyRgb: linear RGB data in
// 8-bit JPEG tiles, as cameras and converters write to save space), ordinary 16-bit grey and RGB
// TIFF files that carry
// a camera's Make and Model but no DNG tags (Mosaic::GreyTiff, Mosaic::RgbTiff: they must not
// pass for RAW files),
// and any tag replaced or dropped to damage the file on purpose. Cut a file short with resize().
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace dng {

enum class ByteOrder { Little, Big };

enum class Mosaic {
    Bayer,    // CFA photometric (32803), RGGB, one sample per site
    None,     // linear raw (34892), one sample: a monochrome camera
    GreyTiff, // BlackIsZero (1), no DNG tags: an ordinary grey TIFF with a Make tag
    RgbTiff,  // RGB (2), three samples, no DNG tags: an ordinary 16-bit colour TIFF
    LossyRgb  // linear raw (34892), three 8-bit samples in JPEG tiles (compression 34892)
};

// Linear RGB of the scene at a pixel, each 0..1 (1 is the white level).
using Scene = std::function<std::array<double, 3>(uint32_t x, uint32_t y)>;

// The default scene: red, green, blue and white quadrants.
std::array<double, 3> Quadrants(uint32_t x, uint32_t y, uint32_t width, uint32_t height);

// TIFF field types (TIFF 6.0, section 2).
enum Type : uint16_t { BYTE = 1, ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5, SRATIONAL = 10 };

// One directory entry. `values` holds the numbers of BYTE, SHORT and LONG fields, numerator and
// denominator pairs of the rational ones; `text` the characters of ASCII fields.
struct Field {
    Type type = SHORT;
    std::vector<int64_t> values;
    std::string text;
};

struct Options {
    uint32_t width = 64;
    uint32_t height = 48;
    ByteOrder order = ByteOrder::Little;
    Mosaic mosaic = Mosaic::Bayer;
    uint16_t orientation = 1;
    uint16_t white_level = 4095;
    Scene scene;        // empty: Quadrants
    uint32_t tile = 32; // Mosaic::LossyRgb: the side of its tiles
    // Applied last: entries that replace or add tags, and tags left out.
    std::map<uint16_t, Field> replace;
    std::set<uint16_t> drop;
};

// Tag numbers of the file (TIFF 6.0 and DNG 1.4).
enum Tag : uint16_t {
    NewSubFileType = 254,
    ImageWidth = 256,
    ImageLength = 257,
    BitsPerSample = 258,
    Compression = 259,
    PhotometricInterpretation = 262,
    Make = 271,
    Model = 272,
    StripOffsets = 273,
    Orientation = 274,
    SamplesPerPixel = 277,
    RowsPerStrip = 278,
    StripByteCounts = 279,
    PlanarConfiguration = 284,
    TileWidth = 322,
    TileLength = 323,
    TileOffsets = 324,
    TileByteCounts = 325,
    CFARepeatPatternDim = 33421,
    CFAPattern = 33422,
    DNGVersion = 50706,
    DNGBackwardVersion = 50707,
    UniqueCameraModel = 50708,
    BlackLevel = 50714,
    WhiteLevel = 50717,
    ColorMatrix1 = 50721,
    AsShotNeutral = 50728,
    CalibrationIlluminant1 = 50778
};

// The file's bytes.
std::vector<uint8_t> Build(const Options& options);

} // namespace dng
