#include "photo/photo_options.h"

namespace orvo {

const char* const kPhotoOptionsHelp =
    "  --keep-orientation keep the stored pixels and the EXIF orientation as they are (by\n"
    "                     default the picture is turned upright and written with orientation 1)\n"
    "  --srgb             convert the colours to sRGB and write the sRGB profile\n"
    "  --keep-profile     keep the colours and write the picture's own profile\n"
    "  --strip            write no EXIF, XMP, IPTC data and no profile (colours in sRGB)\n";

bool PhotoOptions::Take(ArgReader& in) {
    if (in.Flag("--keep-orientation"))
        upright = false;
    else if (in.Flag("--srgb"))
        to_srgb = true;
    else if (in.Flag("--keep-profile"))
        to_srgb = false;
    else if (in.Flag("--strip"))
        strip = true;
    else
        return false;
    return true;
}

bool PreparePicture(COVImage& image, const PhotoOptions& options, const IS3OutputFormat* format,
                    std::string& reason) {
    // A file whose metadata cannot be read has none to carry; its picture is still written.
    image.ReadMetadata();
    if (options.upright && !image.ApplyOrientation(image.GetOrientation())) {
        reason = "turning it upright failed (out of memory?)";
        return false;
    }
    // A picture written without its profile must be in sRGB, the colours every viewer assumes
    // of an untagged picture; a PSD file carries no profile here.
    const bool convert =
        options.to_srgb || options.strip || (format->flags & IS3_OUT_METADATA) == 0;
    if (convert && image.HasColorProfile() && !image.ConvertToSRGB()) {
        reason = "its colour profile could not be used to convert it to sRGB";
        return false;
    }
    image.SetSaveMetadata(!options.strip, !options.strip);
    return true;
}

} // namespace orvo
