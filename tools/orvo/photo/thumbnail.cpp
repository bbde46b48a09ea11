#include "photo/thumbnail.h"

#include <algorithm>

namespace orvo {

std::string ReadyThumbnail(ImageSession& image, const std::string& file,
                           const ThumbnailOptions& options) {
    std::string reason;
    const bool loaded = options.full_decode ? image.Load(file, reason)
                                            : image.LoadForSize(file, options.fit, false, reason);
    if (!loaded)
        return reason;
    if (!PreparePicture(*image, options.photo, options.format, reason))
        return reason;
    if (std::max(image->GetWidth(), image->GetHeight()) > options.fit) {
        image->FitImage(options.fit, false);
        if (std::max(image->GetWidth(), image->GetHeight()) > options.fit)
            return "resizing to " + std::to_string(options.fit) + " pixels failed";
    }
    return "";
}

} // namespace orvo
