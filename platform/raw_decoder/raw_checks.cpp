#include "platform/raw_decoder/raw_checks.h"

#include "platform/raw_decoder/saraw.h"

#include <cstring>

namespace saraw {

namespace {

// Photometric interpretations of ordinary pictures (TIFF 6.0 section 8, and the CIE Lab
// variants). Camera data is CFA (32803) or linear raw (34892), or, in maker formats built on
// TIFF, untagged; RGB (2) stays with LibRaw, which opens three-sample data only for the
// scanners and cameras that store it.
bool PicturePhotometric(int photometric) {
    switch (photometric) {
    case 0:  // white is zero
    case 1:  // black is zero
    case 3:  // palette
    case 4:  // transparency mask
    case 5:  // separated (CMYK)
    case 6:  // YCbCr
    case 8:  // CIE Lab
    case 9:  // ICC Lab
    case 10: // ITU Lab
        return true;
    default:
        return false;
    }
}

// Compressions of ordinary TIFF pictures; camera formats built on TIFF use their own codes
// (6 for lossless JPEG, 34713 and up for makers' schemes).
bool PictureCompression(int compression) {
    switch (compression) {
    case 1:     // none
    case 5:     // LZW
    case 7:     // JPEG
    case 8:     // Deflate
    case 32773: // PackBits
    case 32946: // Deflate (old code)
        return true;
    default:
        return false;
    }
}

bool IsPlainTiff(const FileFacts& file) {
    return (std::memcmp(file.magic, "II*\0", 4) == 0 || std::memcmp(file.magic, "MM\0*", 4) == 0);
}

// No camera format codes its raw data in less than one bit for eight pixels (lossless coding
// needs a bit per sample at the least): a smaller file has lost its image data.
constexpr uint64_t kMinPixelsPerByte = 8 * 8;

// Pixels that are not square are stretched to square ones; a file may declare any ratio.
constexpr double kMaxPixelAspect = 8;

// Bytes of buffers LibRaw holds at once for a picture: the raw data (up to four 16-bit samples a
// site), the working image (four 16-bit samples a pixel, twice while it is stretched) and the
// 8-bit result.
uint64_t WorkingBytes(const libraw_image_sizes_t& s, bool half_size) {
    const uint64_t raw = uint64_t{s.raw_width} * s.raw_height * 8;
    const unsigned shrink = half_size ? 1 : 0;
    const uint64_t pixels =
        uint64_t{(s.width + shrink) >> shrink} * ((s.height + shrink) >> shrink);
    const double stretch = s.pixel_aspect >= 1 ? s.pixel_aspect : 1 / s.pixel_aspect;
    const auto stretched = static_cast<uint64_t>(static_cast<double>(pixels) * stretch);
    return raw + pixels * 8 + stretched * (8 + 3);
}

} // namespace

Refusal RefuseAfterOpen(const RawProcessor& raw, const FileFacts& file) {
    const libraw_iparams_t& id = raw.imgdata.idata;
    const libraw_image_sizes_t& sizes = raw.imgdata.sizes;
    if (sizes.width == 0 || sizes.height == 0 || sizes.raw_width == 0 || sizes.raw_height == 0)
        return {SARAW_ERR_DAMAGED, "the header gives no picture size"};
    // A DNG is opened only when its raw directory is CFA or linear raw; any other TIFF is a
    // camera's only when LibRaw did not take an ordinary picture for its data.
    if (id.dng_version == 0 && IsPlainTiff(file)) {
        const tiff_ifd_t* ifd = raw.RawDirectory();
        if (ifd != nullptr && PicturePhotometric(ifd->phint) && PictureCompression(ifd->comp))
            return {SARAW_ERR_UNSUPPORTED, "an ordinary TIFF picture, not camera raw data"};
    }
    const uint64_t raw_pixels = uint64_t{sizes.raw_width} * sizes.raw_height;
    if (raw_pixels / kMinPixelsPerByte > static_cast<uint64_t>(file.size))
        return {SARAW_ERR_DAMAGED,
                "the file is too small for its picture: its image data is missing"};
    if (!(sizes.pixel_aspect >= 1 / kMaxPixelAspect && sizes.pixel_aspect <= kMaxPixelAspect))
        return {SARAW_ERR_DAMAGED, "the pixel shape is out of range"};
    const bool half = raw.imgdata.params.half_size != 0;
    if (WorkingBytes(sizes, half) > uint64_t{kMemoryCapMiB} << 20)
        return {SARAW_ERR_TOO_LARGE, "the picture is too large for the decoder's memory cap"};
    return {};
}

Refusal RefuseAfterUnpack(const RawProcessor& raw, uint64_t bytes_missing) {
    // Bit readers fetch a few bytes ahead of the last code they need; more than that is a loader
    // that ran off the end of a cut or stripped file.
    constexpr uint64_t kReadAheadSlack = 64;
    if (bytes_missing > kReadAheadSlack)
        return {SARAW_ERR_DAMAGED, "the image data ends before the picture does"};
    if (!raw.UnpackedAnything())
        return {SARAW_ERR_DAMAGED, "the image data holds nothing"};
    return {};
}

} // namespace saraw
