// Photoshop document writer: version 1, three 8-bit RGB channels, no layers, the composite
// picture stored raw (one plane per channel).
#include "platform/imaging_kit/io/dest.h"
#include "platform/imaging_kit/isource.h"
#include "platform/imaging_kit/kit_state.h"
#include "platform/imaging_kit/rgb_image.h"

#include <vector>

namespace {

// Version 1 files hold at most 30000 pixels a side.
constexpr uint32_t kMaxSide = 30000;

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}

} // namespace

extern "C" int _IS3WritePSD(HISDEST dest, const void* rgb, uint32_t width, uint32_t height,
                            uint32_t bits_per_pixel, const RGBQUAD* palette, uint32_t flags) {
    if (!kit::BeginCall())
        return kit::io::FailWriting(dest, IS3_ERR_NOT_INITIALIZED);
    if (dest == nullptr || rgb == nullptr || bits_per_pixel != 24 || palette != nullptr ||
        flags != 0)
        return kit::io::FailWriting(dest, IS3_ERR_BAD_ARGUMENT);
    if (const uint32_t error = kit::CheckPictureSize(width, height);
        error != IS3_ERR_OK || width > kMaxSide || height > kMaxSide)
        return kit::io::FailWriting(dest,
                                    error != IS3_ERR_OK ? error : uint32_t{IS3_ERR_TOO_LARGE});
    std::vector<uint8_t> header = {'8', 'B', 'P', 'S'};
    Put16(header, 1);                  // version
    header.insert(header.end(), 6, 0); // reserved
    Put16(header, 3);                  // channels
    Put32(header, height);
    Put32(header, width);
    Put16(header, 8); // bits per channel
    Put16(header, 3); // RGB colour mode
    Put32(header, 0); // colour mode data
    Put32(header, 0); // image resources
    Put32(header, 0); // layer and mask information
    Put16(header, 0); // raw image data
    bool ok = dest->Write(header.data(), header.size());

    const auto* pixels = static_cast<const uint8_t*>(rgb);
    std::vector<uint8_t> plane_row(width);
    for (uint32_t c = 0; ok && c < 3; ++c) {
        for (uint32_t y = 0; ok && y < height; ++y) {
            const uint8_t* in = pixels + size_t{y} * width * 3 + c;
            for (uint32_t x = 0; x < width; ++x)
                plane_row[x] = in[size_t{x} * 3];
            ok = dest->Write(plane_row.data(), width);
        }
    }
    return ok ? 1 : kit::Fail(IS3_ERR_WRITE);
}
