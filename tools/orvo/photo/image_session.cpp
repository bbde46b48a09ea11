#include "photo/image_session.h"

#include "batch/files.h"
#include "terminal/terminal_text.h"

namespace orvo {

namespace {

// The image object's reason for a failed call: the kit's text, the system's reason and the
// reader's message, each where there is one.
std::string FailureText(const COVFailure& failure) {
    std::string text = failure.KitError != 0 ? _IS3GetErrorText(failure.KitError) : "";
    for (const std::wstring* part : {&failure.SystemError, &failure.Message}) {
        if (!part->empty())
            text += (text.empty() ? "" : ": ") + Utf8(*part);
    }
    return text;
}

} // namespace

template <typename LoadCall>
bool ImageSession::LoadWith(const std::string& file, std::string& reason, LoadCall load) {
    try {
        if (load(Wide(file)))
            return true;
        // The RAW decoder's own words say why better than the kit's nearest code.
        const COVFailure& failure = image_.GetLastFailure();
        const bool raw = IsRawName(file, cfg_);
        reason = WhyNotLoaded(file, raw, raw ? Utf8(failure.Message) : FailureText(failure));
    } catch (const std::exception& e) {
        // The platform's errors on the way: a RAW setting that is not a number, a TIFF file
        // that the fallback reader cannot read either.
        reason = e.what();
    }
    return false;
}

bool ImageSession::Load(const std::string& file, std::string& reason) {
    return LoadWith(file, reason,
                    [this](const std::wstring& name) { return image_.LoadBitmapFromFile(name); });
}

bool ImageSession::LoadForSize(const std::string& file, int32_t max_size, bool enlarge,
                               std::string& reason) {
    return LoadWith(file, reason, [&](const std::wstring& name) {
        return image_.LoadBitmapForSize(name, max_size, enlarge);
    });
}

std::optional<OutputFormat> FormatOfName(std::string_view name) {
    const std::string ext = LowerExtension(name);
    if (ext == ".tif" || ext == ".tiff")
        return OutputFormat::Tiff;
    if (ext == ".psd")
        return OutputFormat::Psd;
    if (ext == ".png")
        return OutputFormat::Png;
    if (ext == ".jpg" || ext == ".jpeg")
        return OutputFormat::Jpeg;
    return std::nullopt;
}

const char* FormatLabel(OutputFormat format) {
    switch (format) {
    case OutputFormat::Tiff:
        return "TIFF";
    case OutputFormat::Psd:
        return "PSD";
    case OutputFormat::Png:
        return "PNG";
    case OutputFormat::Jpeg:
        return "JPEG";
    }
    return "";
}

bool SavePicture(COVImage& image, const std::string& path, OutputFormat format, int quality,
                 std::string& reason) {
    const FileStamp before = StampOf(path);
    const std::wstring name = Wide(path);
    bool opened = false;
    switch (format) {
    case OutputFormat::Tiff:
        opened = image.SaveTiff(name);
        break;
    case OutputFormat::Psd:
        opened = image.SavePsd(name);
        break;
    case OutputFormat::Png:
        opened = image.SavePng(name);
        break;
    case OutputFormat::Jpeg:
        opened = image.SaveJpeg(name, quality);
        break;
    }
    // A save reports only that its file was opened; a write that failed leaves the old file (or
    // none) behind, which the file's stamp shows.
    const FileStamp after = StampOf(path);
    if (opened && after.exists && after.size > 0 && !(after == before))
        return true;
    reason = WhyNotWritten(path);
    return false;
}

} // namespace orvo
