#include "photo/image_session.h"

#include "batch/files.h"
#include "terminal/terminal_text.h"

namespace orvo {

std::string FailureText(const COVFailure& failure) {
    std::string text = failure.KitError != 0 ? _IS3GetErrorText(failure.KitError) : "";
    for (const std::wstring* part : {&failure.SystemError, &failure.Message}) {
        if (!part->empty())
            text += (text.empty() ? "" : ": ") + Utf8(*part);
    }
    return text;
}

bool LoadPictureInto(COVImage& image, const ConfigManager& cfg, const std::string& file,
                     int32_t max_size, bool enlarge, std::string& reason) {
    try {
        const std::wstring name = Wide(file);
        if (max_size == 0 ? image.LoadBitmapFromFile(name)
                          : image.LoadBitmapForSize(name, max_size, enlarge))
            return true;
        // The RAW decoder's own words say why better than the kit's nearest code.
        const COVFailure& failure = image.GetLastFailure();
        const bool raw = IsRawName(file, cfg);
        reason = WhyNotLoaded(file, raw, raw ? Utf8(failure.Message) : FailureText(failure));
    } catch (const std::exception& e) {
        // The platform's errors on the way: a RAW setting that is not a number, a TIFF file
        // that the fallback reader cannot read either.
        reason = e.what();
    }
    return false;
}

bool ImageSession::Load(const std::string& file, std::string& reason) {
    return LoadPictureInto(image_, cfg_, file, 0, false, reason);
}

bool ImageSession::LoadForSize(const std::string& file, int32_t max_size, bool enlarge,
                               std::string& reason) {
    return LoadPictureInto(image_, cfg_, file, max_size, enlarge, reason);
}

} // namespace orvo
