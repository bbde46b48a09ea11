// How a picture is made ready for its output: turned upright by its EXIF orientation, its
// colours kept in their profile or converted to sRGB, its metadata carried or stripped.
#pragma once

#include "photo/image_session.h"
#include "terminal/args.h"

#include <string>

namespace orvo {

struct PhotoOptions {
    // The command's default: convert keeps the source's profile, thumbs converts to sRGB.
    // `command` names the command in warnings.
    PhotoOptions(const char* command_name, bool srgb_by_default)
        : command(command_name), to_srgb(srgb_by_default) {}

    // Takes --keep-orientation, --srgb, --keep-profile, --strip or --no-sidecar when it is the
    // current argument.
    bool Take(ArgReader& in);

    const char* command;
    bool upright = true;
    bool to_srgb;
    bool strip = false;
    bool sidecar = true;
};

// The lines of the help shared by the commands that write pictures.
extern const char* const kPhotoOptionsHelp;

// After the load: reads the file's metadata and merges its XMP sidecar's (a damaged sidecar is
// named on standard error and ignored) and turns the picture upright. False with the reason
// when a step failed.
bool ReadyPicture(COVImage& image, const PhotoOptions& options, std::string& reason);

// ReadyPicture, then ReadyColours.
bool PreparePicture(COVImage& image, const PhotoOptions& options, const IS3OutputFormat* format,
                    std::string& reason);

// PreparePicture's last step, for a picture already as its caller wants it: converts its colours
// where the options or the output format need it, and sets what its save carries. A copy the
// picture keeps for an undo stays in its own colours (COVImage::ConvertPictureToSRGB).
bool ReadyColours(COVImage& image, const PhotoOptions& options, const IS3OutputFormat* format,
                  std::string& reason);

} // namespace orvo
