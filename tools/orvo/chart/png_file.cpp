// The chart's PNG file through the imaging kit's PNG writer and file destination, which writes a
// temporary file beside the target and renames it over the target only once it is complete.
#include "chart/png_file.h"

#include "photo/kit_use.h"

#include <orvo/image_object/imaging_kit.h>

namespace orvo {

namespace {

// What failed, with the kit's reason for its last error.
std::string KitReason(const std::string& what) {
    return what + ": " + _IS3GetErrorText(_IS3GetLastError());
}

constexpr uint32_t kBitDepth = 8;
constexpr uint32_t kColorTypeRgb = 2;

} // namespace

std::string WritePng(const std::string& path, const Canvas& canvas) {
    const KitUse kit;
    HISDEST dest = _IS3OpenFileDest(path.c_str(), 0);
    if (dest == nullptr)
        return KitReason("cannot create " + path);
    const auto width = static_cast<uint32_t>(canvas.width());
    const auto height = static_cast<uint32_t>(canvas.height());
    const bool written = _IS3WritePNG(dest, canvas.pixels().data(), width, height, width * 3,
                                      kBitDepth, 0, nullptr, kColorTypeRgb, 0.0, nullptr, 0) != 0;
    // A failed write's reason, before closing the destination sets its own.
    const std::string why = written ? "" : KitReason("cannot write " + path);
    if (_IS3CloseDest(dest) == 0)
        return why.empty() ? KitReason("cannot write " + path) : why;
    return "";
}

} // namespace orvo
