// TIFF through libtiff's RGBA interface: strips and tiles, 1 to 16 bits, grey, palette, RGB,
// CMYK, YCbCr, CIE L*a*b*, every compression libtiff reads; the first page. Pixels are given in
// stored order: the Orientation tag is the host's to apply.
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/read/pixel_convert.h"
#include "platform/imaging_kit/read/readers.h"
#include "platform/imaging_kit/tiff_handle.h"

#include <algorithm>
#include <vector>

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

} // namespace

namespace kit {

uint32_t ReadTiff(IS3Source& source, RgbImage& image) {
    TiffHandle tif = OpenTiffReader(source);
    if (!tif)
        return IS3_ERR_BAD_DATA;
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
        return IS3_ERR_BAD_DATA;
    if (const uint32_t error = CheckPictureSize(width, height))
        return error;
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
    const size_t band_pixels = Checked32(uint64_t{band} * width, 4);
    if (band_pixels == 0)
        return IS3_ERR_TOO_LARGE;
    std::vector<uint32_t> raster(band_pixels / 4);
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

} // namespace kit
