#include "photo/image_session.h"

#include "batch/files.h"
#include "photo/output_size.h"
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
    if (max_size == 0)
        return LoadWith(image, cfg, file, reason,
                        [&](const std::wstring& name) { return image.LoadBitmapFromFile(name); });
    int32_t width = 0, height = 0;
    if (!LoadWith(image, cfg, file, reason, [&](const std::wstring& name) {
            return image.LoadBitmapReduced(name, max_size, width, height);
        }))
        return false;
    // Fitted as convert --fit fits: the longer side exactly max_size, the other rounded.
    const auto n = static_cast<uint32_t>(max_size);
    const OutputSize fit = SizeFor({BoxSize::Kind::Fit, n, n, true}, static_cast<uint32_t>(width),
                                   static_cast<uint32_t>(height), enlarge);
    if ((fit.scaled_width == static_cast<uint32_t>(image.GetWidth()) &&
         fit.scaled_height == static_cast<uint32_t>(image.GetHeight())) ||
        image.ScaleImage(fit.scaled_width, fit.scaled_height, false))
        return true;
    reason = "resizing to " + std::to_string(max_size) + " pixels failed";
    return false;
}

bool ImageSession::Load(const std::string& file, std::string& reason) {
    return LoadPictureInto(image_, cfg_, file, 0, false, reason);
}

bool ImageSession::LoadReduced(const std::string& file, int32_t max_size, int32_t& full_width,
                               int32_t& full_height, std::string& reason) {
    return LoadWith(image_, cfg_, file, reason, [&](const std::wstring& name) {
        return image_.LoadBitmapReduced(name, max_size, full_width, full_height);
    });
}

} // namespace orvo
