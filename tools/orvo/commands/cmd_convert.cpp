// orvo convert: load a picture, apply operations in the order given, save it in another format.
#include "batch/files.h"
#include "batch/stale_temporaries.h"
#include "photo/image_session.h"
#include "photo/output_format.h"
#include "photo/photo_options.h"
#include "photo/raw_export.h"
#include "photo/settings.h"
#include "terminal/args.h"
#include "terminal/terminal_text.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace orvo {

namespace {

const std::string kHelp =
    std::string(
        "usage: orvo convert IN OUT [OPERATION...] [--quality Q] [--subsampling 420|444]\n"
        "                    [--force] [RAW settings]\n\n"
        "Loads IN (JPEG, PNG, TIFF, BMP, GIF, WebP, HEIF, PSD or camera RAW), applies the\n"
        "operations in the order given, and saves the picture as OUT in the format of its\n"
        "extension: " +
        FormatExtensions() +
        ".\n\n"
        "operations:\n"
        "  --rotate right|left            a quarter turn clockwise or anticlockwise\n"
        "  --fit N [--keep-original]      scale so that the longer side is N pixels; with\n"
        "                                 --keep-original the picture before it is kept\n"
        "  --undo-resize                  back to the picture kept by --fit --keep-original\n"
        "  --sharpen AMOUNT RADIUS THRESHOLD\n"
        "                                 unsharp mask: AMOUNT 0 to 1000 percent, RADIUS\n"
        "                                 0.1 to 250 pixels, THRESHOLD 0 to 255\n"
        "options:\n"
        "  --force                        replace OUT when it exists\n"
        "  --full-decode                  decode every pixel of IN before a first --fit\n"
        "                                 (slower); by default a JPEG is decoded at a reduced\n"
        "                                 scale, and a HEIF file's own preview is taken (a RAW\n"
        "                                 file's with --from-cache), whenever that is still\n"
        "                                 sharp at N pixels\n"
        "  --from-cache                   read a camera RAW file as thumbs does: from the\n"
        "                                 RAW cache's JPEG copy or the camera's preview when\n"
        "                                 they serve, at the size the settings say; by default\n"
        "                                 a RAW file is decoded from the file at full size\n"
        "                                 (half with RAWConvertSmall=true set), every time\n") +
    OutputOptionsHelp(90) + kPhotoOptionsHelp +
    "By default OUT keeps IN's colour profile and its EXIF, XMP and IPTC data (JPEG, PNG and\n"
    "TIFF; WebP, HEIC and AVIF with IPTC as XMP; a PSD file is written in sRGB without them).\n\n" +
    SettingsHelp() +
    "\nExit status: 0 written, 1 IN could not be read or OUT not written, 2 usage.\n\n"
    "example: orvo convert photo.nef photo.jpg --fit 1600 --sharpen 80 1.0 3 --quality 85\n";

struct Operation {
    enum Kind { Rotate, Fit, UndoResize, Sharpen } kind;
    bool right = false;                // Rotate
    int32_t size = 0;                  // Fit
    bool keep_original = false;        // Fit
    int32_t amount = 0, threshold = 0; // Sharpen
    double radius = 0;
};

struct Plan {
    std::string in, out;
    const IS3OutputFormat* format = nullptr;
    std::vector<Operation> operations;
    OutputOptions output{90};
    bool force = false;
    bool full_decode = false;
    bool from_cache = false;
    SettingsOptions settings;
    PhotoOptions photo{"convert", false};
};

Plan Parse(const Arguments& args) {
    Plan plan;
    std::vector<std::string> operands;
    bool kept = false; // an earlier --fit kept the picture before it
    for (ArgReader in(args); in.More();) {
        if (auto turn = in.Value("--rotate")) {
            if (*turn != "right" && *turn != "left")
                throw UsageError("--rotate takes right or left, not '" + *turn + "'");
            plan.operations.push_back({Operation::Rotate, *turn == "right"});
        } else if (auto fit = in.Value("--fit")) {
            plan.operations.push_back({Operation::Fit, false, ParseInt(*fit, "--fit", 1, 65535)});
        } else if (in.Flag("--keep-original")) {
            if (plan.operations.empty() || plan.operations.back().kind != Operation::Fit)
                throw UsageError("--keep-original goes right after a --fit N");
            plan.operations.back().keep_original = kept = true;
        } else if (in.Flag("--undo-resize")) {
            if (!kept)
                throw UsageError("--undo-resize needs an earlier --fit N --keep-original");
            plan.operations.push_back({Operation::UndoResize});
        } else if (auto amount = in.Value("--sharpen")) {
            Operation op{Operation::Sharpen};
            op.amount = ParseInt(*amount, "--sharpen AMOUNT", 0, 1000);
            op.radius = ParseDouble(in.TakeValue("--sharpen"), "--sharpen RADIUS", 0.1, 250.0);
            op.threshold = ParseInt(in.TakeValue("--sharpen"), "--sharpen THRESHOLD", 0, 255);
            plan.operations.push_back(op);
        } else if (plan.output.Take(in)) {
        } else if (in.Flag("--force")) {
            plan.force = true;
        } else if (in.Flag("--full-decode")) {
            plan.full_decode = true;
        } else if (in.Flag("--from-cache")) {
            plan.from_cache = true;
        } else if (!plan.settings.Take(in) && !plan.photo.Take(in)) {
            operands.push_back(in.Operand());
        }
    }
    if (operands.size() != 2)
        throw UsageError(operands.size() < 2 ? "needs IN and OUT" : "takes one IN and one OUT");
    plan.in = operands[0];
    plan.out = operands[1];
    plan.format = FormatOfName(plan.out);
    if (plan.format == nullptr)
        throw UsageError("cannot tell the format of " + plan.out + " (use " + FormatExtensions() +
                         ")");
    plan.output.Check(plan.format);
    return plan;
}

// The longer side comes out at N, or N - 1 where the scale's rounding falls short.
bool Fitted(COVImage& image, int32_t size, std::string& reason) {
    const int32_t longer = std::max(image.GetWidth(), image.GetHeight());
    if (longer == size || longer == size - 1)
        return true;
    reason = "resizing to " + std::to_string(size) + " pixels failed";
    return false;
}

// A first --fit that keeps nothing of the picture before it can be made by the load itself,
// which then decodes no more than the fit needs.
bool FitOnLoad(const Plan& plan) {
    return !plan.full_decode && !plan.operations.empty() &&
           plan.operations.front().kind == Operation::Fit && !plan.operations.front().keep_original;
}

// Applies one operation; false with the reason when the image object refused it.
bool Apply(COVImage& image, const Operation& op, std::string& reason) {
    switch (op.kind) {
    case Operation::Rotate: {
        const int32_t w = image.GetWidth(), h = image.GetHeight();
        image.RotateImage(op.right);
        if (w == h || image.GetWidth() == h)
            return true;
        reason = "the quarter turn failed";
        return false;
    }
    case Operation::Fit:
        image.FitImage(op.size, op.keep_original);
        return Fitted(image, op.size, reason);
    case Operation::UndoResize:
        if (image.UndoResizeImage())
            return true;
        reason = "there is no picture kept to go back to";
        return false;
    case Operation::Sharpen:
        if (image.UnsharpMask(op.amount, op.radius, op.threshold, false))
            return true;
        reason = "sharpening failed";
        return false;
    }
    return false;
}

int Run(const Arguments& args) {
    Plan plan = Parse(args);
    ConfigManager cfg;
    plan.settings.Apply(cfg);
    if (const std::string why = OutputBlocked(plan.out, plan.force); !why.empty()) {
        ReportFailure("convert", plan.out, why);
        return kExitSomeFailed;
    }
    RemoveStaleTemporariesBeside(plan.out);
    ImageSession image(cfg);
    std::string reason;
    const bool fit_on_load = !ReadyRawExport(cfg, plan.in, plan.from_cache) && FitOnLoad(plan);
    const bool loaded = fit_on_load
                            ? image.LoadForSize(plan.in, plan.operations.front().size, true, reason)
                            : image.Load(plan.in, reason);
    if (!loaded || (fit_on_load && !Fitted(*image, plan.operations.front().size, reason))) {
        ReportFailure("convert", plan.in, reason);
        return kExitSomeFailed;
    }
    if (!PreparePicture(*image, plan.photo, plan.format, reason)) {
        ReportFailure("convert", plan.in, reason);
        return kExitSomeFailed;
    }
    for (size_t i = fit_on_load ? 1 : 0; i < plan.operations.size(); ++i) {
        if (!Apply(*image, plan.operations[i], reason)) {
            ReportFailure("convert", plan.in, reason);
            return kExitSomeFailed;
        }
    }
    if (!SavePicture(*image, plan.out, plan.format, plan.output, reason)) {
        ReportFailure("convert", plan.out, reason);
        return kExitSomeFailed;
    }
    ReportWarnings("convert", plan.in, image->GetWarnings());
    std::printf("%s: %d x %d, %s\n", Printable(plan.out).c_str(), image->GetWidth(),
                image->GetHeight(), plan.format->name);
    return kExitOk;
}

} // namespace

const Command kConvertCommand{"convert", "convert a picture, with turns, fits and sharpening",
                              kHelp.c_str(), Run};

} // namespace orvo
