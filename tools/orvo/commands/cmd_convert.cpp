// orvo convert: load a picture, apply operations in the order given, save it in another format;
// or many pictures, each into a folder.
#include "batch/files.h"
#include "batch/output_batch.h"
#include "batch/output_write.h"
#include "batch/parallel.h"
#include "batch/stale_temporaries.h"
#include "photo/image_session.h"
#include "photo/output_format.h"
#include "photo/output_size.h"
#include "photo/photo_options.h"
#include "photo/raw_export.h"
#include "photo/settings.h"
#include "terminal/args.h"
#include "terminal/terminal_text.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvo {

namespace {

// Put together while static objects are built, from calls that list the formats and options.
// kConvertCommand keeps its c_str(), so it has to stay defined above that object.
const std::string kHelp =
    std::string(
        "usage: orvo convert IN OUT [OPERATION...] [--quality Q] [--subsampling 420|444]\n"
        "                    [--force] [RAW settings]\n"
        "       orvo convert [-r] IN... --out DIR --format F [OPERATION...] [OPTIONS]\n\n"
        "Loads IN (JPEG, PNG, TIFF, BMP, GIF, WebP, HEIF, PSD or camera RAW), applies the\n"
        "operations in the order given, and saves the picture as OUT in the format of its\n"
        "extension: " +
        FormatExtensions() + ".\nWith --out, each IN is saved in DIR in the format F (" +
        FormatWords() +
        "), named\n"
        "as orvo thumbs names its thumbnails (a picture found with -r keeps its place below the\n"
        "folder given; NAME-2... when a name is taken); an output made before from the same\n"
        "picture with the same options is left as it is.\n\n"
        "operations:\n"
        "  --rotate right|left            a quarter turn clockwise or anticlockwise\n"
        "  --fit N [--keep-original]      scale so that the longer side is N pixels; with\n"
        "                                 --keep-original the picture before it is kept\n"
        "  --undo-resize                  back to the picture kept by --fit --keep-original\n"
        "  --sharpen AMOUNT RADIUS THRESHOLD\n"
        "                                 unsharp mask: AMOUNT 0 to 1000 percent, RADIUS\n"
        "                                 0.1 to 250 pixels, THRESHOLD 0 to 255\n"
        "options:\n"
        "  --force                        replace OUT when it exists (with --out: make every\n"
        "                                 output again, and replace files orvo did not make)\n"
        "  --out DIR                      the folder for the outputs of every IN (made when\n"
        "                                 missing)\n"
        "  --format F                     with --out: the outputs' format\n"
        "  -r, --recursive                with --out: the pictures in folders and below them\n"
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
    "\nExit status: 0 written (or up to date), 1 an IN could not be read or an OUT not\n"
    "written, 2 usage.\n\n"
    "example: orvo convert photo.nef photo.jpg --fit 1600 --sharpen 80 1.0 3 --quality 85\n"
    "example: orvo convert -r raw/ --out web --format jpg --fit 2048\n";

// One struct serves the four kinds; a field that a kind does not use keeps its default. Parse
// fills it by position, as in {Fit, false, N}, so a field moved or put in between would silently
// take another one's value.
struct Operation {
    enum Kind { Rotate, Fit, UndoResize, Sharpen } kind;
    bool right = false;                // Rotate
    int32_t size = 0;                  // Fit
    bool keep_original = false;        // Fit
    int32_t amount = 0, threshold = 0; // Sharpen
    double radius = 0;
};

// Filled by Parse in one of two shapes: `in` and `out` for a single picture, or `inputs`,
// `out_dir` and `extension` for many. An empty out_dir is what tells Run which it is.
struct Plan {
    std::string in, out;
    // With --out: every operand is an IN, saved in out_dir.
    std::vector<std::string> inputs;
    std::string out_dir, extension;
    bool recursive = false;
    // The options that shape an output, as the index of out_dir records them.
    std::string options;
    // Never null in a plan that Parse returns, so the later steps use it without a test.
    const IS3OutputFormat* format = nullptr;
    std::vector<Operation> operations;
    // The same 90 is passed to OutputOptionsHelp for the help text; change both together.
    OutputOptions output{90};
    bool force = false;
    bool full_decode = false;
    bool from_cache = false;
    SettingsOptions settings;
    PhotoOptions photo{"convert", false};
};

// Everything that shapes an output beside its picture, as the index of --out records it.
std::string OptionsText(const Plan& plan) {
    // Operations are written in the order given, since another order makes another picture:
    // --rotate right --fit 2048 starts the text with "convert 1 rotate=right fit=2048". An option
    // that shapes the output but is left out here would let an output made without it pass as up
    // to date.
    std::string text = "convert 1";
    for (const Operation& op : plan.operations) {
        switch (op.kind) {
        case Operation::Rotate:
            text += op.right ? " rotate=right" : " rotate=left";
            break;
        case Operation::Fit:
            text += " fit=" + std::to_string(op.size) + (op.keep_original ? "+keep" : "");
            break;
        case Operation::UndoResize:
            text += " undo-resize";
            break;
        case Operation::Sharpen:
            // std::to_string writes a double with six decimals, so --sharpen 80 1.0 3 is recorded
            // as "sharpen=80,1.000000,3".
            text += " sharpen=" + std::to_string(op.amount) + "," + std::to_string(op.radius) +
                    "," + std::to_string(op.threshold);
            break;
        }
    }
    // Written even when they have their defaults. The RAW decoding settings are not among them:
    // RunBatch adds those picture by picture, for RAW files only.
    return text + " format=" + plan.format->name +
           " quality=" + std::to_string(plan.output.quality) +
           " chroma=" + std::to_string(plan.output.chroma) +
           " upright=" + std::to_string(plan.photo.upright) +
           " srgb=" + std::to_string(plan.photo.to_srgb) +
           " strip=" + std::to_string(plan.photo.strip) +
           " full-decode=" + std::to_string(plan.full_decode) +
           " from-cache=" + std::to_string(plan.from_cache);
}

// The loop collects the options in whatever order they come; what depends on several of them is
// tested after it. The operations alone depend on their order, so --keep-original and
// --undo-resize are checked against what came before them. Wrong usage leaves by UsageError,
// before any picture is opened.
Plan Parse(const Arguments& args) {
    Plan plan;
    std::vector<std::string> operands;
    bool kept = false; // an earlier --fit kept the picture before it
    std::optional<std::string> format_name;
    for (ArgReader in(args); in.More();) {
        if (auto out = in.Value("--out")) {
            plan.out_dir = *out;
        } else if (auto f = in.Value("--format")) {
            // Kept as a word and looked up after the loop. Being optional, it tells a --format
            // that was not given from one given an empty value.
            format_name = *f;
        } else if (in.Flag("-r", "--recursive")) {
            plan.recursive = true;
        } else if (auto turn = in.Value("--rotate")) {
            if (*turn != "right" && *turn != "left")
                throw UsageError("--rotate takes right or left, not '" + *turn + "'");
            plan.operations.push_back({Operation::Rotate, *turn == "right"});
        } else if (auto fit = in.Value("--fit")) {
            plan.operations.push_back({Operation::Fit, false, ParseInt(*fit, "--fit", 1, 65535)});
        } else if (in.Flag("--keep-original")) {
            // Belongs to the operation added last, so "--fit 800 --rotate right --keep-original"
            // is refused.
            if (plan.operations.empty() || plan.operations.back().kind != Operation::Fit)
                throw UsageError("--keep-original goes right after a --fit N");
            plan.operations.back().keep_original = kept = true;
        } else if (in.Flag("--undo-resize")) {
            // `kept` stays set once a picture was kept, so a second --undo-resize passes here as
            // well. Whether there is a picture to go back to is then answered in Apply.
            if (!kept)
                throw UsageError("--undo-resize needs an earlier --fit N --keep-original");
            plan.operations.push_back({Operation::UndoResize});
        } else if (auto amount = in.Value("--sharpen")) {
            // AMOUNT comes as the option's value, and the two TakeValue calls take RADIUS and
            // THRESHOLD from the arguments after it. These statements must keep their order, or
            // the numbers change places.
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
            // Reached when neither the RAW settings nor the photo options took the argument. The
            // order of the operands matters in the single form, where the first is IN and the
            // second OUT.
            operands.push_back(in.Operand());
        }
    }
    if (plan.out_dir.empty()) {
        // --format and -r have no meaning for a single OUT, whose extension gives the format. When
        // both are given, the message names --format.
        if (format_name || plan.recursive)
            throw UsageError(std::string(format_name ? "--format" : "-r") + " goes with --out DIR");
        if (operands.size() != 2)
            throw UsageError(operands.size() < 2 ? "needs IN and OUT (or IN... --out DIR)"
                                                 : "takes one IN and one OUT (or IN... --out DIR)");
        plan.in = operands[0];
        plan.out = operands[1];
    } else {
        if (!format_name)
            throw UsageError("--out DIR needs --format F");
        if (operands.empty())
            throw UsageError("no IN given");
        plan.inputs = operands;
        plan.format = FormatOfWord(*format_name);
        if (plan.format == nullptr)
            throw UsageError("--format takes " + FormatWords() + ", not '" + *format_name + "'");
        // Derived from the format found and not from the word typed, so different words for one
        // format name the outputs alike.
        plan.extension = ExtensionOf(plan.format);
    }
    // Still null here only in the single form, as the other branch has thrown by now.
    if (plan.format == nullptr)
        plan.format = FormatOfName(plan.out);
    if (plan.format == nullptr)
        throw UsageError("cannot tell the format of " + plan.out + " (use " + FormatExtensions() +
                         ")");
    plan.output.Check(plan.format);
    // Last, because it dereferences plan.format and records the operations and options as they
    // finally stand.
    plan.options = OptionsText(plan);
    return plan;
}

// Scales the picture, which shows one of `width` x `height` (its size, or the size of the
// picture a reduced read shows), so that its longer side is exactly N; with `keep` the picture
// before it is kept.
bool FitExactly(COVImage& image, int32_t size, uint32_t width, uint32_t height, bool keep,
                std::string& reason) {
    const auto n = static_cast<uint32_t>(size);
    // The shape is taken from `width` and `height` and not from the image, since a reduced read
    // may hold fewer pixels, with its sides rounded. A picture of 6000 x 4000 with N = 1500
    // becomes 1500 x 1000 whatever size was read.
    const OutputSize fit = SizeFor({BoxSize::Kind::Fit, n, n, true}, width, height, true);
    // A picture that already has the size is left alone. With `keep` the call is made all the
    // same, as it is ScaleImage that keeps the picture for --undo-resize.
    if (!keep && fit.scaled_width == static_cast<uint32_t>(image.GetWidth()) &&
        fit.scaled_height == static_cast<uint32_t>(image.GetHeight()))
        return true;
    if (image.ScaleImage(fit.scaled_width, fit.scaled_height, keep))
        return true;
    reason = "resizing to " + std::to_string(size) + " pixels failed";
    return false;
}

// A first --fit that keeps nothing of the picture before it can be made by the load itself,
// which then decodes no more than the fit needs.
bool FitOnLoad(const Plan& plan) {
    // Only the first operation counts: after "--rotate right --fit 800" the turn needs the loaded
    // picture, so the load is a full one. A --fit that keeps the original is left out because
    // --undo-resize must bring back the full picture and not a reduced one.
    return !plan.full_decode && !plan.operations.empty() &&
           plan.operations.front().kind == Operation::Fit && !plan.operations.front().keep_original;
}

// Applies one operation; false with the reason when the image object refused it.
bool Apply(COVImage& image, const Operation& op, std::string& reason) {
    switch (op.kind) {
    case Operation::Rotate: {
        // The turn is judged by the sides, so they are read before it: 6000 x 4000 has to come out
        // 4000 wide. A square picture looks the same either way and is taken as turned.
        const int32_t w = image.GetWidth(), h = image.GetHeight();
        image.RotateImage(op.right);
        if (w == h || image.GetWidth() == h)
            return true;
        reason = "the quarter turn failed";
        return false;
    }
    case Operation::Fit:
        // Here the image's own size is the right one, since a --fit made by the load does not pass
        // through Apply.
        return FitExactly(image, op.size, static_cast<uint32_t>(image.GetWidth()),
                          static_cast<uint32_t>(image.GetHeight()), op.keep_original, reason);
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

// Loads `in`, applies the plan's operations and writes the picture to `out`; false with the
// file to name and the reason when a step failed, else the line to print.
bool ConvertOne(const Plan& plan, ConfigManager& cfg, const std::string& in, const std::string& out,
                std::string& file, std::string& text) {
    // One session for each picture, gone when the function returns, so a batch holds one decoded
    // picture at a time.
    ImageSession image(cfg);
    // Names IN until the save begins and `out` from then on. RunBatch compares it with IN to tell
    // a failed read or operation from a failed write.
    file = in;
    // A RAW file that IsRawExport picks out is loaded whole even when a --fit comes first.
    const bool fit_on_load = !IsRawExport(cfg, in, plan.from_cache) && FitOnLoad(plan);
    if (fit_on_load) {
        const int32_t size = plan.operations.front().size;
        int32_t width = 0, height = 0;
        if (!image.LoadReduced(in, size, width, height, text))
            return false;
        // This is the size of the picture that the reduced read shows, not of the pixels read.
        // FitExactly needs it to reach the same sides as a full read would.
        auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
        // The chain stops at the first step that fails, with its reason in `text`. The picture and
        // its colours are made ready before it is scaled to the exact size.
        if (!PrepareSizedPicture(*image, plan.photo, w, h, text) ||
            !ReadyColours(*image, plan.photo, plan.format, text) ||
            !FitExactly(*image, size, w, h, false, text))
            return false;
    } else if (!image.Load(in, text) || !PreparePicture(*image, plan.photo, plan.format, text)) {
        return false;
    }
    // The load branch has already made operation 0, so the loop starts after it: with "--fit 1600
    // --sharpen 80 1.0 3" just the sharpening is left. After a full load it starts at 0.
    for (size_t i = fit_on_load ? 1 : 0; i < plan.operations.size(); ++i)
        if (!Apply(*image, plan.operations[i], text))
            return false;
    // From here on a failure is one of writing.
    file = out;
    if (!SavePicture(*image, out, plan.format, plan.output, text))
        return false;
    // Asked for after the save, and so reported just for pictures that were written.
    ReportWarnings("convert", in, image->GetWarnings());
    // `text` carried the reasons of failures up to here; on success it becomes the line to print.
    // The size is the one after the operations.
    text = std::to_string(image->GetWidth()) + " x " + std::to_string(image->GetHeight()) + ", " +
           plan.format->name;
    return true;
}

int RunOne(const Plan& plan, ConfigManager& cfg) {
    // Asked before the picture is loaded, so that a refused OUT costs no decoding.
    if (const std::string why = OutputBlocked(plan.out, plan.force); !why.empty()) {
        ReportFailure("convert", plan.out, why);
        return kExitSomeFailed;
    }
    // Comes after the test above, so a refused OUT leaves its folder untouched.
    RemoveStaleTemporariesBeside(plan.out);
    std::string file, text;
    if (!ConvertOne(plan, cfg, plan.in, plan.out, file, text)) {
        ReportFailure("convert", file, text);
        return kExitSomeFailed;
    }
    std::printf("%s: %s\n", Printable(plan.out).c_str(), text.c_str());
    return kExitOk;
}

// Every IN into the folder, named and kept up to date by the folder's index, as thumbs does.
int RunBatch(const Plan& plan, ConfigManager& cfg) {
    namespace fs = std::filesystem;
    // Outputs written into a folder that is itself an input would be found as pictures by the next
    // run. This is wrong usage and not a failed conversion, hence the exception.
    if (const std::string root = OutputFolderAsRoot(plan.inputs, plan.recursive, plan.out_dir);
        !root.empty())
        throw UsageError("--out " + plan.out_dir + " is the folder " + root +
                         " itself: give the outputs a folder of their own");
    OutputBatch batch;
    std::string why;
    // The workers are for the planning below; the pictures themselves are converted one after
    // another in the loop.
    WorkerPool workers(Cores());
    if (!PlanOutputBatch(plan.inputs, plan.recursive, {plan.out_dir, plan.extension}, cfg, workers,
                         batch, why)) {
        ReportFailure("convert", plan.out_dir, why);
        return kExitSomeFailed;
    }
    const FileList& list = batch.list;
    // batch.index is dereferenced only now that the planning has succeeded. The three references
    // point into `batch`, which has to live as long as they are used.
    OutputIndex& index = *batch.index;
    const std::vector<std::vector<std::string>>& outputs = batch.outputs;
    std::set<std::string> folders;
    // Starts with the inputs that could not be listed, so the exit status is 1 even when every
    // picture found is converted.
    size_t failed = list.failures.size();
    for (const FileFailure& f : list.failures)
        ReportFailure("convert", f.file, f.reason);
    for (size_t i = 0; i < list.files.size(); ++i) {
        const std::string& in = list.files[i];
        // The plan asked for a single extension, so the first output of a picture is the one to
        // write. `outputs` and `sources` run parallel to list.files and share the index i.
        const std::string& out = outputs[i].front();
        const std::string& source = batch.sources[i];
        // Before the picture is read: one that changes meanwhile is not recorded as made.
        const FileMark source_mark = MarkOf(in);
        // The RAW settings go into the text of RAW files alone, so changing one leaves the outputs
        // of other pictures up to date.
        const std::string options =
            plan.options + (IsRawName(in, cfg) ? RawDecodingText(cfg) : std::string());
        const OutputDecision decision =
            Decide(index, source, source_mark, out, options, plan.force);
        // Concerns this picture only: it is reported and counted, and the batch goes on.
        if (!decision.refusal.empty()) {
            ReportFailure("convert", in, decision.refusal);
            ++failed;
            continue;
        }
        if (!decision.make) {
            std::printf("%s: up to date\n", Printable(out).c_str());
            continue;
        }
        // insert() tells whether the folder is new to the set, so each folder is cleared once,
        // before the first output made in it.
        if (folders.insert(fs::path(out).parent_path().native()).second)
            RemoveStaleTemporariesBeside(out);
        std::string file, text;
        // WriteOutput hands the lambda a temporary name to write to. ConvertOne takes the format
        // from the plan and not from the name, so that name may end in anything. `file` and `text`
        // live outside the lambda because the message below needs them.
        const std::string reason =
            WriteOutput(index, source, source_mark, out, options,
                        [&](const std::string& temporary, std::string& r) {
                            if (ConvertOne(plan, cfg, in, temporary, file, text))
                                return true;
                            // After a failed write `file` holds the temporary name, which means
                            // nothing to the user, so the final name is put before the reason
                            // instead.
                            r = file == in ? text : out + ": " + text;
                            return false;
                        });
        if (!reason.empty()) {
            ReportFailure("convert", in, reason);
            ++failed;
            continue;
        }
        std::printf("%s: %s\n", Printable(out).c_str(), text.c_str());
    }
    // Files that are not pictures are mentioned but do not count as failures.
    if (list.not_wanted != 0)
        std::printf("convert: %zu skipped: not pictures\n", list.not_wanted);
    return failed == 0 ? kExitOk : kExitSomeFailed;
}

int Run(const Arguments& args) {
    Plan plan = Parse(args);
    ConfigManager cfg;
    plan.settings.Apply(cfg);
    // After the settings are applied, because it works on the same cfg that the conversion then
    // uses.
    ReadyRawExports(cfg, plan.from_cache);
    return plan.out_dir.empty() ? RunOne(plan, cfg) : RunBatch(plan, cfg);
}

} // namespace

const Command kConvertCommand{"convert", "convert a picture, with turns, fits and sharpening",
                              kHelp.c_str(), Run};

} // namespace orvo
