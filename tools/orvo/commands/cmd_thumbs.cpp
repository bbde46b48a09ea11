// orvo thumbs: thumbnails of a batch of pictures, RAW files included, on several threads; a
// thumbnail made before from the same picture with the same options is left as it is.
#include "batch/files.h"
#include "batch/output_write.h"
#include "batch/parallel.h"
#include "batch/thumbs_plan.h"
#include "batch/work_order.h"
#include "photo/image_session.h"
#include "photo/output_format.h"
#include "photo/settings.h"
#include "photo/thumbnail.h"
#include "terminal/args.h"
#include "terminal/progress.h"
#include "terminal/stop_signals.h"
#include "terminal/terminal_text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace orvo {

namespace {

// Parses the options into a Batch, lets PlanThumbs decide what is to be made, makes it on a pool
// of workers and sums up. The plan ties the steps together: jobs[i] belongs to files[i], and
// to_make holds the positions of the pictures to do. A worker leaves its outcome in the job of its
// picture, and the counts, JSON lines and failure list are drawn from the jobs once the pool is
// done. Settings must be in cfg before planning, which uses it as the workers do later.
const std::string kHelp =
    std::string(
        "usage: orvo thumbs PATH... --out DIR (--fit SIZE|--fill WxH)... [OPTIONS] [RAW "
        "settings]\n\n"
        "Makes a thumbnail of each picture (JPEG, PNG, TIFF, BMP, GIF, WebP, HEIF, PSD and camera\n"
        "RAW files) in DIR. A picture named by itself gets DIR/NAME.jpg; one found with -r keeps\n"
        "its place below the folder given (-r Pictures: Pictures/2024/a.jpg gives\n"
        "DIR/2024/a.jpg). NAME-2.jpg, NAME-3.jpg... when another picture has the name: no\n"
        "picture, and no thumbnail of another picture, is ever replaced. A thumbnail made from\n"
        "the same picture, unchanged, with the same options, is left as it is (up to date).\n\n"
        "  --out DIR          the folder for the thumbnails (made when missing); inside a folder\n"
        "                     read with -r it is left out of the pictures, but it may not be\n"
        "                     that folder itself\n"
        "  --fit N            the longer side N pixels (1 to 65535)\n"
        "  --fit WxH          the largest size inside a box of W x H\n"
        "  --fill WxH         the smallest size covering a box of W x H, its middle cut to it\n"
        "                     (several sizes: --fit 256,1440 or the option again; each size\n"
        "                     goes to a folder DIR/256, DIR/1440, DIR/fill-WxH, all from one\n"
        "                     decode; pictures smaller than a size are never enlarged)\n"
        "  -r, --recursive    include the pictures in folders and below them\n"
        "  --jobs N           pictures made at once (default: one per core)\n"
        "  --format ") +
    FormatWords() +
    "\n"
    "                     the thumbnails' format (default jpg)\n" +
    OutputOptionsHelp(85) +
    "  --force            make every thumbnail again, and replace files of DIR that orvo did\n"
    "                     not make (a thumbnail of another picture is still never replaced)\n"
    "  --json             one JSON object per picture and line: source, output, status\n"
    "                     (made, up to date, failed) and reason; the summary goes to\n"
    "                     standard error\n"
    "  --full-decode      decode every pixel of each picture first (slower); by default a\n"
    "                     JPEG is decoded at a reduced scale, and a RAW or HEIF file's own\n"
    "                     preview is taken, whenever that is still sharp at the size\n" +
    kPhotoOptionsHelp +
    "By default a thumbnail is upright, in sRGB, and keeps the picture's EXIF, XMP and IPTC\n"
    "data.\n\n" +
    SettingsHelp() + "\nDIR/" + kOutputIndexName +
    " records which picture, with which options, each thumbnail was made\n"
    "from. A progress bar shows on standard error when it is a terminal. Pictures that fail\n"
    "are listed at the end; the others are made. A first Ctrl-C (or SIGTERM) finishes the\n"
    "pictures in hand and prints the summary; a second one ends the run at once.\n"
    "Exit status: 0 all made or up to date, 1 some failed, 2 usage, 130 (143) stopped by Ctrl-C\n"
    "(SIGTERM).\n\n"
    "example: orvo thumbs -r ~/Pictures --out ~/thumbs --fit 256,1440\n";

// jobs stays 0 when --jobs is not given, as the option's range starts at 1; Run then goes by the
// number of cores. An empty out_dir or size list means the option is missing, and Parse refuses
// that.
struct Batch {
    std::vector<std::string> paths;
    std::string out_dir;
    ThumbnailOptions thumb;
    unsigned jobs = 0;
    bool recursive = false, force = false, json = false;
    SettingsOptions settings;
};

Batch Parse(const Arguments& args) {
    Batch b;
    for (ArgReader in(args); in.More();) {
        if (auto out = in.Value("--out")) {
            b.out_dir = *out;
        } else if (auto fit = in.Value("--fit")) {
            // --fit and --fill add to one list, so repeated options build up sizes.
            ParseBoxSizes(*fit, "--fit", BoxSize::Kind::Fit, b.thumb.sizes);
        } else if (auto fill = in.Value("--fill")) {
            ParseBoxSizes(*fill, "--fill", BoxSize::Kind::Fill, b.thumb.sizes);
        } else if (auto jobs = in.Value("--jobs")) {
            b.jobs = static_cast<unsigned>(ParseInt(*jobs, "--jobs", 1, 1024));
        } else if (auto format = in.Value("--format")) {
            b.thumb.format = FormatOfWord(*format);
            if (b.thumb.format == nullptr)
                throw UsageError("--format takes " + FormatWords() + ", not '" + *format + "'");
        } else if (b.thumb.output.Take(in)) {
        } else if (in.Flag("-r", "--recursive")) {
            b.recursive = true;
        } else if (in.Flag("--force")) {
            b.force = true;
        } else if (in.Flag("--full-decode")) {
            b.thumb.full_decode = true;
        } else if (in.Flag("--json")) {
            b.json = true;
        } else if (!b.settings.Take(in) && !b.thumb.photo.Take(in)) {
            // An argument is a path only when the options above, the settings and the photo
            // options have all passed on it.
            b.paths.push_back(in.Operand());
        }
    }
    if (b.paths.empty())
        throw UsageError("no file or folder given");
    if (b.out_dir.empty())
        throw UsageError("--out DIR is needed");
    if (b.thumb.sizes.empty())
        throw UsageError("--fit N is needed (or --fit WxH, --fill WxH)");
    // Waits until the loop is over because --format may come after the output options it has to
    // agree with.
    b.thumb.output.Check(b.thumb.format);
    return b;
}

// Makes the thumbnails of picture i that are to be made, from one load; "" when made.
std::string MakeJob(const Batch& b, ConfigManager& cfg, const ThumbsPlan& plan, size_t i) {
    const std::string& in = plan.batch.list.files[i];
    const ThumbsJob& job = plan.jobs[i];
    // Each picture gets a session of its own, so workers share cfg and the plan but no loaded
    // image.
    ImageSession image(cfg);
    const std::string reason =
        MakeThumbnails(image, in, b.thumb, job.make, [&](size_t s, COVImage& picture) {
            const std::string& output = plan.Outputs(i)[s];
            // The picture is saved under the temporary name WriteOutput hands over, not under
            // output itself. The source, its mark and the options go along so that a later run can
            // tell whether the thumbnail is up to date.
            const std::string why = WriteOutput(
                *plan.batch.index, plan.Source(i), job.source_mark, output, plan.Options(i, s),
                [&](const std::string& temporary, std::string& r) {
                    return SavePicture(picture, temporary, b.thumb.format, b.thumb.output, r);
                });
            // The failure is listed under the source picture, so the output's path goes in front
            // to show which thumbnail it was.
            return why.empty() ? why : output + ": " + why;
        });
    if (reason.empty())
        ReportWarnings("thumbs", in, image->GetWarnings());
    return reason;
}

void PrintJson(const std::string& source, const std::vector<std::string>& outputs,
               ThumbStatus status, const std::string& reason) {
    // The output field changes form with the count: null for none, a string for one, an array for
    // several. Sizes 256 and 1440 give ["DIR/256/a.jpg", "DIR/1440/a.jpg"].
    std::string line = "{\"source\": " + JsonString(source) + ", \"output\": ";
    if (outputs.empty()) {
        line += "null";
    } else if (outputs.size() == 1) {
        line += JsonString(outputs.front());
    } else {
        line += "[";
        for (size_t i = 0; i < outputs.size(); ++i)
            line += (i ? ", " : "") + JsonString(outputs[i]);
        line += "]";
    }
    line += std::string(", \"status\": \"") + ThumbStatusName(status) +
            "\", \"reason\": " + (reason.empty() ? "null" : JsonString(reason)) + "}\n";
    std::fputs(line.c_str(), stdout);
}

int Run(const Arguments& args) {
    const Batch b = Parse(args);
    // Ctrl-C or a kill: the pictures in hand are finished, their temporaries gone, and the
    // summary says what was made.
    StopBetweenFiles();
    KeepFreedMemory();
    ConfigManager cfg;
    b.settings.Apply(cfg);
    ThumbsPlan plan;
    std::string why;
    if (!PlanThumbs(b.paths, b.recursive, b.out_dir, b.thumb, b.force, cfg, plan, why)) {
        ReportFailure("thumbs", b.out_dir, why);
        return kExitSomeFailed;
    }
    const FileList& list = plan.batch.list;
    std::vector<ThumbsJob>& jobs = plan.jobs;
    // Holds the names in the same order as plan.to_make holds positions, so an index from
    // WorkOrder fits both.
    std::vector<std::string> to_make;
    for (const size_t i : plan.to_make)
        to_make.push_back(list.files[i]);

    // No more threads than pictures, but at least one: --jobs 8 with 3 pictures gives 3, and with
    // nothing to make max(1, 0) gives 1.
    const auto workers = static_cast<unsigned>(
        std::max<size_t>(1, std::min<size_t>(b.jobs != 0 ? b.jobs : Cores(), to_make.size())));
    Progress progress(to_make.size(), ::isatty(STDERR_FILENO) != 0);
    const std::vector<size_t> order = WorkOrder(to_make);
    const auto start = std::chrono::steady_clock::now();
    WorkerPool(workers).ForEach(order.size(), [&](size_t n) {
        // Checked before a picture and not during one, so a picture in hand is finished. One
        // passed over keeps the status it had in the plan.
        if (StopRequested())
            return;
        // Two steps lead back to the file: if order[0] is 2 and plan.to_make[2] is 7, the first
        // call works on files[7] and jobs[7].
        const size_t i = plan.to_make[order[n]];
        ThumbsJob& job = jobs[i];
        // An exception becomes this picture's reason, so it does not stop the others.
        try {
            job.reason = MakeJob(b, cfg, plan, i);
        } catch (const std::exception& e) {
            job.reason = e.what(); // out of memory, or the platform's error
        }
        job.status = job.reason.empty() ? ThumbStatus::Made : ThumbStatus::Failed;
        progress.Step();
    });
    progress.Finish();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    size_t made = 0, up_to_date = 0;
    // Starts with the names that could not be collected, which have no job.
    std::vector<FileFailure> failures = list.failures;
    size_t not_begun = 0;
    // Goes by list order, so the lines do not depend on which worker finished first.
    for (size_t i = 0; i < jobs.size(); ++i) {
        const ThumbsJob& job = jobs[i];
        not_begun += job.status == ThumbStatus::NotBegun;
        // A picture counts once, however many sizes were made of it.
        made += job.status == ThumbStatus::Made;
        up_to_date += job.status == ThumbStatus::UpToDate;
        if (job.status == ThumbStatus::Failed)
            failures.push_back({list.files[i], job.reason});
        if (b.json && job.status != ThumbStatus::NotBegun)
            PrintJson(list.files[i], plan.Outputs(i), job.status, job.reason);
    }
    // These never had a job, so their output is null.
    if (b.json)
        for (const FileFailure& f : list.failures)
            PrintJson(f.file, {}, ThumbStatus::Failed, f.reason);
    if (StopRequested())
        std::fprintf(stderr, "orvo thumbs: stopped by %s; %zu of %zu pictures not begun\n",
                     StopSignalName(), not_begun, list.files.size());
    // With --json, standard output is left to the JSON lines.
    FILE* summary = b.json ? stderr : stdout;
    // The time covers the pool alone, without planning. 30 pictures made in 12 s give 2.5 files/s;
    // a time of zero gives 0.0 and no division.
    std::fprintf(
        summary, "thumbs: %zu made, %zu up to date in %s in %.2f s (%.1f files/s, %u worker%s)",
        made, up_to_date, Printable(b.out_dir).c_str(), seconds,
        seconds > 0 ? static_cast<double>(made) / seconds : 0.0, workers, workers == 1 ? "" : "s");
    if (list.not_wanted != 0)
        std::fprintf(summary, "; %zu skipped: not pictures", list.not_wanted);
    if (failures.empty()) {
        std::fprintf(summary, "\n");
        return kExitOk;
    }
    std::fprintf(summary, "; %zu failed:\n", failures.size());
    // The failures go to standard error. Without the flush they could appear before the summary
    // line that introduces them, still held in the buffer of standard output.
    std::fflush(summary);
    for (const FileFailure& f : failures)
        ReportFailure("thumbs", f.file, f.reason);
    return kExitSomeFailed;
}

} // namespace

// kHelp is built at program start, and objects in one file are initialised from top to bottom, so
// it must stay above this line for c_str() to point to the finished text. It must also stay
// unchanged, as the pointer is kept.
const Command kThumbsCommand{"thumbs", "thumbnails of many pictures at once, RAW files included",
                             kHelp.c_str(), Run};

} // namespace orvo
