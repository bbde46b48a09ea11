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

namespace {

// Runs one of the image object's loads on `file`; on failure `reason` says why.
template <typename LoadCall>
bool LoadWith(COVImage& image, const ConfigManager& cfg, const std::string& file,
              std::string& reason, LoadCall load) {
    try {
        if (load(Wide(file)))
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

} // namespace

bool LoadPictureInto(COVImage& image, const ConfigManager& cfg, const std::string& file,
                     int32_t max_size, bool enlarge, std::string& reason) {
    return LoadWith(image, cfg, file, reason, [&](const std::wstring& name) {
        return max_size == 0 ? image.LoadBitmapFromFile(name)
                             : image.LoadBitmapForSize(name, max_size, enlarge);
    });
}

bool ImageSession::Load(const std::string& file, std::string& reason) {
    return LoadPictureInto(image_, cfg_, file, 0, false, reason);
}

bool ImageSession::LoadForSize(const std::string& file, int32_t max_size, bool enlarge,
                               std::string& reason) {
    return LoadPictureInto(image_, cfg_, file, max_size, enlarge, reason);
}

bool ImageSession::LoadReduced(const std::string& file, int32_t max_size, int32_t& full_width,
                               int32_t& full_height, std::string& reason) {
    return LoadWith(image_, cfg_, file, reason, [&](const std::wstring& name) {
        return image_.LoadBitmapReduced(name, max_size, full_width, full_height);
    });
}

} // namespace orvo
