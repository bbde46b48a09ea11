// _IS3JPGTransform: lossless JPEG transforms through libjpeg-turbo's transformer. Partial
// coding units at the edges that a transform would move inside the picture are trimmed, so no
// output carries an unturned strip; every APPn and COM marker (EXIF, ICC, XMP, comments) is
// copied unchanged.
#include "platform/imaging_kit/io/dest.h"
#include "platform/imaging_kit/io/source.h"
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/rgb_image.h"
#include "platform/imaging_kit/turbojpeg_handle.h"

namespace {

int OperationFor(uint32_t code) {
    switch (code) {
    case 1:
        return TJXOP_HFLIP;
    case 2:
        return TJXOP_VFLIP;
    case 3:
        return TJXOP_TRANSPOSE;
    case 4:
        return TJXOP_TRANSVERSE;
    case 5:
        return TJXOP_ROT90;
    case 6:
        return TJXOP_ROT180;
    case 7:
        return TJXOP_ROT270;
    default:
        return -1;
    }
}

// Scans (SOS markers) of a JPEG stream, counted by walking its segments and entropy-coded data.
// A progressive file can declare thousands of scans, each a pass over every block; the
// transformer has no cap of its own.
size_t CountScans(std::span<const uint8_t> jpeg, size_t limit) {
    size_t scans = 0, i = 2;
    while (i + 4 <= jpeg.size() && scans <= limit) {
        if (jpeg[i] != 0xFF) {
            ++i; // entropy-coded data
            continue;
        }
        const uint8_t marker = jpeg[i + 1];
        if (marker == 0xFF || marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += marker == 0xFF ? 1 : 2; // fill byte, stuffed byte, restart marker
            continue;
        }
        if (marker == 0xD9)
            break;
        const size_t length = size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
        if (marker == 0xDA)
            ++scans;
        i += 2 + length;
    }
    return scans;
}

constexpr size_t kMaxScans = 256;

} // namespace

extern "C" int _IS3JPGTransform(HISSRC source, HISDEST dest, uint32_t code) {
    if (!kit::BeginCall())
        return kit::FailWriting(dest, IS3_ERR_NOT_INITIALIZED);
    const int op = OperationFor(code);
    if (source == nullptr || dest == nullptr || op < 0)
        return kit::FailWriting(dest, IS3_ERR_BAD_ARGUMENT);
    auto fail = [dest](uint32_t error) { return kit::FailWriting(dest, error); };
    kit::SourceBytes bytes;
    if (const uint32_t error = bytes.Load(*source))
        return fail(error);
    const auto jpeg = bytes.bytes();
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return fail(IS3_ERR_UNKNOWN_FORMAT);

    kit::TjHandle handle(tjInitTransform());
    if (!handle)
        return fail(IS3_ERR_OUT_OF_MEMORY);
    // The transformer keeps every coefficient of the picture: refuse what the header declares
    // beyond the kit's limits before it allocates.
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()),
                            &width, &height, &subsampling, &colorspace) != 0)
        return fail(IS3_ERR_BAD_DATA);
    if (const uint32_t error =
            kit::CheckPictureSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height)))
        return fail(error);
    if (CountScans(jpeg, kMaxScans) > kMaxScans)
        return fail(IS3_ERR_UNSUPPORTED);

    tjtransform transform{};
    transform.op = op;
    transform.options = TJXOPT_TRIM;
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    // STOPONWARNING: a damaged or truncated photo is left alone rather than rewritten with
    // grey blocks.
    const int rc = tjTransform(handle.get(), jpeg.data(), static_cast<unsigned long>(jpeg.size()),
                               1, &out, &out_size, &transform, TJFLAG_STOPONWARNING);
    kit::TjBuffer owned(out);
    if (rc != 0 || out == nullptr)
        return fail(IS3_ERR_BAD_DATA);
    if (!dest->Write(out, out_size))
        return kit::Fail(IS3_ERR_WRITE);
    return 1;
}
