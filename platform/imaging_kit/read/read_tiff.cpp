// TIFF through libtiff's RGBA interface: strips and tiles, 1 to 16 bits, grey, palette, RGB,
// CMYK, YCbCr, CIE L*a*b*, every compression libtiff reads; the first page. Pixels are given in
// stored order: the Orientation tag is the host's to apply.
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/libs/tiff_handle.h"
#include "platform/imaging_kit/read/losses.h"
#include "platform/imaging_kit/read/pixel_convert.h"
#include "platform/imaging_kit/read/readers.h"

#include <algorithm>
#include <vector>

namespace kit::read {

namespace {

struct RgbaImage {
    TIFFRGBAImage img{};
    bool begun = false;
    ~RgbaImage() {
        if (begun)
            TIFFRGBAImageEnd(&img);
    }
};

// Rows decoded per call: whole strips or tiles where they are tall, so none is decoded twice.
uint32_t BandHeight(TIFF* tif, uint32_t height) {
    uint32_t unit = 0;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    unit = std::clamp<uint32_t>(unit, 1, height);
    const uint32_t band = unit * std::max<uint32_t>(1, 64 / unit);
    return std::min(band, height);
}

// libtiff's RGBA interface reduces 16-bit grey by dropping the low byte; 16-bit grey and RGB in
// contiguous strips or tiles are read here instead, rounded.
class Deep16 {
public:
    static bool Handles(TIFF* tif) {
        uint16_t bits = 0, spp = 0, photometric = 0, planar = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
            return false;
        const uint16_t colours = photometric == PHOTOMETRIC_RGB ? 3 : 1;
        return bits == 16 && planar == PLANARCONFIG_CONTIG &&
               (photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_MINISBLACK ||
                photometric == PHOTOMETRIC_MINISWHITE) &&
               (spp == colours || spp == colours + 1);
    }

    static uint32_t Read(TIFF* tif, RgbImage& image) {
        uint16_t spp = 0, photometric = 0, extra_count = 0;
        uint16_t* extra = nullptr;
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
        const bool rgb = photometric == PHOTOMETRIC_RGB;
        const bool has_alpha = spp == (rgb ? 4 : 2) && extra_count > 0 && extra != nullptr &&
                               extra[0] != EXTRASAMPLE_UNSPECIFIED;
        const bool associated = has_alpha && extra[0] == EXTRASAMPLE_ASSOCALPHA;
        const bool inverted = photometric == PHOTOMETRIC_MINISWHITE;
        const uint32_t width = image.width(), height = image.height();
        auto put_row = [&](const uint16_t* in, uint32_t y) {
            uint8_t* out = image.row(y);
            for (uint32_t x = 0; x < width; ++x, in += spp, out += 3) {
                const uint8_t a = has_alpha ? Round16To8(in[spp - 1]) : 255;
                for (int c = 0; c < 3; ++c) {
                    uint8_t v = Round16To8(in[rgb ? c : 0]);
                    if (inverted)
                        v = static_cast<uint8_t>(255 - v);
                    out[c] = associated ? PremultipliedOverWhite(v, a) : OverWhite(v, a);
                }
            }
        };
        if (!TIFFIsTiled(tif)) {
            std::vector<uint16_t> row(static_cast<size_t>(TIFFScanlineSize64(tif) / 2 + 1));
            if (row.size() < size_t{width} * spp)
                return IS3_ERR_BAD_DATA;
            for (uint32_t y = 0; y < height; ++y) {
                if (TIFFReadScanline(tif, row.data(), y, 0) < 0)
                    return IS3_ERR_BAD_DATA;
                put_row(row.data(), y);
            }
            return IS3_ERR_OK;
        }
        uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        const uint64_t tile_samples = uint64_t{tw} * th * spp;
        if (tw == 0 || th == 0 || tile_samples * 2 > uint64_t(TIFFTileSize64(tif)) + 1)
            return IS3_ERR_BAD_DATA;
        // One band of tiles at a time, rows of the full width; only the picture's rows are kept.
        const uint64_t band_width = (uint64_t{width} + tw - 1) / tw * tw;
        const uint32_t band_rows = std::min(th, height);
        std::vector<uint16_t> tile(tile_samples), band(band_width * band_rows * spp);
        for (uint32_t ty = 0; ty < height; ty += th) {
            const uint32_t rows = std::min(th, height - ty);
            for (uint32_t tx = 0; tx < width; tx += tw) {
                if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0)
                    return IS3_ERR_BAD_DATA;
                for (uint32_t r = 0; r < rows; ++r)
                    std::copy_n(tile.data() + size_t{r} * tw * spp, size_t{tw} * spp,
                                band.data() + (r * band_width + tx) * spp);
            }
            for (uint32_t r = 0; r < rows; ++r)
                put_row(band.data() + r * band_width * spp, ty + r);
        }
        return IS3_ERR_OK;
    }
};

} // namespace

uint32_t ReadTiff(IS3Source& source, RgbImage& image) {
    libs::TiffHandle tif = libs::OpenTiffReader(source);
    if (!tif)
        return IS3_ERR_BAD_DATA;
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
        return IS3_ERR_BAD_DATA;
    if (const uint32_t error = CheckPictureSize(width, height))
        return error;
    // Tiles are decoded whole: a damaged file can declare tiles far larger than the picture
    // (one row of 16 x 65518 tiles), which would cost seconds of decoding for nothing. Legal
    // padding is less than one tile per edge; refuse what is far beyond it.
    if (TIFFIsTiled(tif.get())) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(tif.get(), TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &th);
        if (tw == 0 || th == 0)
            return IS3_ERR_BAD_DATA;
        const uint64_t padded =
            (uint64_t{width} + tw - 1) / tw * tw * ((uint64_t{height} + th - 1) / th * th);
        if (padded > 4 * uint64_t{width} * height + (uint64_t{64} << 20))
            return IS3_ERR_UNSUPPORTED;
    }
    {
        uint16_t bits = 0, extra_count = 0;
        uint16_t* extra = nullptr;
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
        WarnSamplesLost(bits,
                        extra_count > 0 && extra != nullptr && extra[0] != EXTRASAMPLE_UNSPECIFIED);
    }
    if (Deep16::Handles(tif.get())) {
        if (const uint32_t error = image.Allocate(width, height))
            return error;
        return Deep16::Read(tif.get(), image);
    }
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif.get(), message))
        return IS3_ERR_UNSUPPORTED;
    RgbaImage rgba;
    if (!TIFFRGBAImageBegin(&rgba.img, tif.get(), 1, message))
        return IS3_ERR_BAD_DATA;
    rgba.begun = true;
    // Ask for the file's own orientation, so that libtiff turns nothing.
    rgba.img.req_orientation = rgba.img.orientation;
    if (const uint32_t error = image.Allocate(width, height))
        return error;
    const uint32_t band = BandHeight(tif.get(), height);
    const size_t band_bytes = Checked32(uint64_t{band} * width, 4);
    if (band_bytes == 0)
        return IS3_ERR_TOO_LARGE;
    std::vector<uint32_t> raster(band_bytes / 4);
    for (uint32_t y = 0; y < height; y += band) {
        const uint32_t rows = std::min(band, height - y);
        rgba.img.row_offset = static_cast<int>(y);
        rgba.img.col_offset = 0;
        if (!TIFFRGBAImageGet(&rgba.img, raster.data(), width, rows))
            return IS3_ERR_BAD_DATA;
        // Alpha comes back associated (premultiplied) whatever the file stored.
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t* in = raster.data() + size_t{r} * width;
            uint8_t* out = image.row(y + r);
            for (uint32_t x = 0; x < width; ++x, out += 3) {
                const uint32_t p = in[x], a = TIFFGetA(p);
                out[0] = PremultipliedOverWhite(TIFFGetR(p), a);
                out[1] = PremultipliedOverWhite(TIFFGetG(p), a);
                out[2] = PremultipliedOverWhite(TIFFGetB(p), a);
            }
        }
    }
    return IS3_ERR_OK;
}

// Tag 34675, InterColorProfile (TIFF/EP; ICC.1 Annex B.5), of the first directory.
uint32_t ReadTiffProfile(IS3Source& source, std::vector<uint8_t>& icc) {
    libs::TiffHandle tif = libs::OpenTiffReader(source);
    if (!tif)
        return IS3_ERR_BAD_DATA;
    uint32_t size = 0;
    const uint8_t* data = nullptr;
    if (TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &size, &data) && data != nullptr)
        icc.assign(data, data + size);
    return IS3_ERR_OK;
}

} // namespace kit::read
