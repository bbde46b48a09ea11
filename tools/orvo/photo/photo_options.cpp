#include "photo/photo_options.h"

#include "photo/sidecar.h"
#include "terminal/terminal_text.h"

namespace orvo {

const char* const kPhotoOptionsHelp =
    "  --keep-orientation keep the stored pixels and the EXIF orientation as they are (by\n"
    "                     default the picture is turned upright and written with orientation 1)\n"
    "  --srgb             convert the colours to sRGB and write the sRGB profile\n"
    "  --keep-profile     keep the colours and write the picture's own profile\n"
    "  --strip            write no EXIF, XMP, IPTC data and no profile (colours in sRGB)\n"
    "  --no-sidecar       ignore the XMP sidecar beside a picture (NAME.EXT.xmp or\n"
    "                     NAME.xmp), whose orientation, rating, label, keywords, title and\n"
    "                     description are taken by default\n";

bool PhotoOptions::Take(ArgReader& in) {
    if (in.Flag("--keep-orientation"))
        upright = false;
    else if (in.Flag("--srgb"))
        to_srgb = true;
    else if (in.Flag("--keep-profile"))
        to_srgb = false;
    else if (in.Flag("--strip"))
        strip = true;
    else if (in.Flag("--no-sidecar"))
        sidecar = false;
    else
        return false;
    return true;
}

bool ReadyPicture(COVImage& image, const PhotoOptions& options, std::string& reason) {
    // A file whose metadata cannot be read has none to carry; its picture is still written.
    image.ReadMetadata();
    // The sidecar holds the photographer's later word: its orientation and its edits win.
    if (options.sidecar) {
        if (const std::string sidecar = SidecarOf(Utf8(image.GetCurrentFilename()));
            !sidecar.empty()) {
            if (const std::string why = MergeSidecar(image, sidecar); !why.empty())
                ReportFailure(options.command, sidecar, "damaged XMP sidecar, ignored: " + why);
        }
    }
    if (options.upright && !image.ApplyOrientation(image.GetOrientation())) {
        reason = "turning it upright failed (out of memory?)";
        return false;
    }
    return true;
}

bool PreparePicture(COVImage& image, const PhotoOptions& options, const IS3OutputFormat* format,
                    std::string& reason) {
    return ReadyPicture(image, options, reason) && ReadyColours(image, options, format, reason);
}

bool ReadyColours(COVImage& image, const PhotoOptions& options, const IS3OutputFormat* format,
                  std::string& reason) {
    // A picture written without its profile must be in sRGB, the colours every viewer assumes
    // of an untagged picture; a PSD file carries no profile here.
    const bool convert =
        options.to_srgb || options.strip || (format->flags & IS3_OUT_METADATA) == 0;
    if (convert && image.HasColorProfile() && !image.ConvertPictureToSRGB()) {
        reason = "its colour profile could not be used to convert it to sRGB";
        return false;
    }
    image.SetSaveMetadata(!options.strip, !options.strip);
    return true;
}

} // namespace orvo
