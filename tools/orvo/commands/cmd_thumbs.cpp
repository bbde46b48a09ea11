// orvo thumbs: thumbnails of a batch of pictures, RAW files included, on several threads; a
// thumbnail made before from the same picture with the same options is left as it is.
#include "batch/files.h"
#include "batch/output_batch.h"
#include "batch/output_write.h"
#include "batch/parallel.h"
#include "batch/stale_temporaries.h"
#include "batch/work_order.h"
#include "photo/image_session.h"
#include "photo/output_format.h"
#include "photo/output_size.h"
#include "photo/photo_options.h"
#include "photo/settings.h"
#include "terminal/args.h"
#include "terminal/progress.h"
#include "terminal/stop_signals.h"
#include "terminal/terminal_text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <malloc.h>
#include <map>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace orvo {

namespace {

namespace fs = std::filesystem;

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
        "  --format " +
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
        "                     preview is taken, whenever that is still sharp at the size\n") +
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

struct Batch {
    std::vector<std::string> paths;
    std::string out_dir;
    std::vector<BoxSize> sizes;
    unsigned jobs = 0;
    const IS3OutputFormat* format = FormatOfWord("jpg");
    OutputOptions output{85};
    bool recursive = false, force = false, full_decode = false, json = false;
    SettingsOptions settings;
    PhotoOptions photo{"thumbs", true};
};

// "N", "WxH", or a list of them apart by commas.
void ParseSizes(const std::string& text, const char* option, BoxSize::Kind kind,
                std::vector<BoxSize>& sizes) {
    for (size_t start = 0;;) {
        const size_t comma = text.find(',', start);
        const std::string one = text.substr(start, comma - start);
        BoxSize box{kind};
        const size_t x = one.find('x');
        if (x == std::string::npos) {
            if (kind == BoxSize::Kind::Fill)
                throw UsageError(std::string(option) + " takes WIDTHxHEIGHT, not '" + one + "'");
            box.width = box.height = static_cast<uint32_t>(ParseInt(one, option, 1, 65535));
            box.square_fit = true;
        } else {
            box.width = static_cast<uint32_t>(
                ParseInt(one.substr(0, x), std::string(option) + " WIDTH", 1, 65535));
            box.height = static_cast<uint32_t>(
                ParseInt(one.substr(x + 1), std::string(option) + " HEIGHT", 1, 65535));
        }
        if (std::find(sizes.begin(), sizes.end(), box) == sizes.end())
            sizes.push_back(box);
        if (comma == std::string::npos)
            return;
        start = comma + 1;
    }
}

Batch Parse(const Arguments& args) {
    Batch b;
    for (ArgReader in(args); in.More();) {
        if (auto out = in.Value("--out")) {
            b.out_dir = *out;
        } else if (auto fit = in.Value("--fit")) {
            ParseSizes(*fit, "--fit", BoxSize::Kind::Fit, b.sizes);
        } else if (auto fill = in.Value("--fill")) {
            ParseSizes(*fill, "--fill", BoxSize::Kind::Fill, b.sizes);
        } else if (auto jobs = in.Value("--jobs")) {
            b.jobs = static_cast<unsigned>(ParseInt(*jobs, "--jobs", 1, 1024));
        } else if (auto format = in.Value("--format")) {
            b.format = FormatOfWord(*format);
            if (b.format == nullptr)
                throw UsageError("--format takes " + FormatWords() + ", not '" + *format + "'");
        } else if (b.output.Take(in)) {
        } else if (in.Flag("-r", "--recursive")) {
            b.recursive = true;
        } else if (in.Flag("--force")) {
            b.force = true;
        } else if (in.Flag("--full-decode")) {
            b.full_decode = true;
        } else if (in.Flag("--json")) {
            b.json = true;
        } else if (!b.settings.Take(in) && !b.photo.Take(in)) {
            b.paths.push_back(in.Operand());
        }
    }
    if (b.paths.empty())
        throw UsageError("no file or folder given");
    if (b.out_dir.empty())
        throw UsageError("--out DIR is needed");
    if (b.sizes.empty())
        throw UsageError("--fit N is needed (or --fit WxH, --fill WxH)");
    b.output.Check(b.format);
    return b;
}

// The workers free and allocate picture buffers of the same sizes again and again. By default
// the allocator gives freed memory back to the system, and every new buffer is then faulted in
// and zeroed by the kernel afresh; with arenas that keep what is freed (buffers up to 32 MB taken
// from them, larger ones mapped), a batch reuses its memory. Each thread keeps its own arena: the
// metadata's many small allocations would queue on a shared one (bench_tool_thumbs, every core).
void KeepFreedMemory() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
}

// Everything that shapes a thumbnail beside its picture, as the index records it: two runs whose
// texts are equal make equal thumbnails. A RAW file's also holds the decoder's settings.
std::string OptionsText(const Batch& b, const BoxSize& size, bool raw, const ConfigManager& cfg) {
    std::string text =
        "thumbs 1 size=" + size.Name() + " format=" + b.format->name +
        " quality=" + std::to_string(b.output.quality) +
        " chroma=" + std::to_string(b.output.chroma) +
        " upright=" + std::to_string(b.photo.upright) + " srgb=" + std::to_string(b.photo.to_srgb) +
        " strip=" + std::to_string(b.photo.strip) + " full-decode=" + std::to_string(b.full_decode);
    if (raw)
        text += RawDecodingText(cfg);
    return text;
}

// NotBegun: to be made, but a stop came first; neither made nor failed.
enum class Status { Made, UpToDate, Failed, NotBegun };

// One picture's work: its thumbnails, one per size, and which of them to make.
struct Job {
    std::string source; // as the index records it
    std::vector<std::string> outputs;
    std::vector<std::string> options;
    std::vector<bool> make;
    Status status = Status::UpToDate;
    std::string reason;
};

// Makes the thumbnails of one picture that are to be made, from one load; "" when made.
std::string MakeThumbnails(const Batch& b, ConfigManager& cfg, OutputIndex& index,
                           const std::string& in, const Job& job) {
    // The load reads what the largest box needs, or more; a fill of a picture longer than its
    // box may need more than the box's side, which only the picture's size tells.
    uint32_t read_for = 0;
    for (size_t s = 0; s < b.sizes.size(); ++s)
        if (job.make[s])
            read_for = std::max({read_for, b.sizes[s].width, b.sizes[s].height});
    ImageSession image(cfg);
    std::string reason;
    uint32_t fw = 0, fh = 0; // the upright size of the picture the file holds
    const auto read = [&](uint32_t size) {
        int32_t width = 0, height = 0;
        if (!image.LoadReduced(in, b.full_decode ? 0 : static_cast<int32_t>(size), width, height,
                               reason))
            return false;
        fw = static_cast<uint32_t>(width), fh = static_cast<uint32_t>(height);
        return PrepareSizedPicture(*image, b.photo, b.format, fw, fh, reason);
    };
    if (!read(read_for))
        return reason;
    uint32_t needed = 0;
    for (size_t s = 0; s < b.sizes.size(); ++s) {
        const OutputSize size = SizeFor(b.sizes[s], fw, fh, false);
        if (job.make[s])
            needed = std::max({needed, size.scaled_width, size.scaled_height});
    }
    // A reduced read has twice the pixels its size needs; one that falls short of that for a
    // fill is read again for the size the fill needs.
    const auto longer = static_cast<uint32_t>(std::max(image->GetWidth(), image->GetHeight()));
    if (longer < std::max(fw, fh) && needed > read_for && longer < 2 * uint64_t{needed} &&
        !read(needed))
        return reason;

    std::vector<size_t> order;
    for (size_t s = 0; s < b.sizes.size(); ++s)
        if (job.make[s])
            order.push_back(s);
    for (size_t n = 0; n < order.size(); ++n) {
        const size_t s = order[n];
        const bool more = n + 1 < order.size();
        const OutputSize size = SizeFor(b.sizes[s], fw, fh, false);
        const uint32_t w = static_cast<uint32_t>(image->GetWidth());
        const uint32_t h = static_cast<uint32_t>(image->GetHeight());
        const bool scale = size.scaled_width != w || size.scaled_height != h;
        if (scale && !image->ScaleImage(size.scaled_width, size.scaled_height, more))
            return "resizing to " + std::to_string(size.scaled_width) + " x " +
                   std::to_string(size.scaled_height) + " pixels failed";
        const bool crop =
            size.crop_width != size.scaled_width || size.crop_height != size.scaled_height;
        if (crop && !image->CropImage((size.scaled_width - size.crop_width) / 2,
                                      (size.scaled_height - size.crop_height) / 2, size.crop_width,
                                      size.crop_height, more && !scale))
            return "cropping to " + std::to_string(size.crop_width) + " x " +
                   std::to_string(size.crop_height) + " pixels failed";
        if (std::string why = WriteOutput(index, job.source, job.outputs[s], job.options[s],
                                          [&](const std::string& temporary, std::string& r) {
                                              return SavePicture(*image, temporary, b.format,
                                                                 b.output, r);
                                          });
            !why.empty())
            return job.outputs[s] + ": " + why;
        if (more && (scale || crop) && !image->UndoResizeImage())
            return "going back to the picture as read failed (out of memory?)";
    }
    ReportWarnings("thumbs", in, image->GetWarnings());
    return "";
}

void PrintJson(const std::string& source, const std::vector<std::string>& outputs, Status status,
               const std::string& reason) {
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
    line += std::string(", \"status\": ") +
            (status == Status::Made       ? "\"made\""
             : status == Status::UpToDate ? "\"up to date\""
                                          : "\"failed\"") +
            ", \"reason\": " + (reason.empty() ? "null" : JsonString(reason)) + "}\n";
    std::fputs(line.c_str(), stdout);
}

int Run(const Arguments& args) {
    const Batch b = Parse(args);
    // Ctrl-C or a kill: the pictures in hand are finished, their temporaries gone, and the
    // summary says what was made.
    StopBetweenFiles();
    ConfigManager cfg;
    b.settings.Apply(cfg);
    if (const std::string root = OutputFolderAsRoot(b.paths, b.recursive, b.out_dir); !root.empty())
        throw UsageError("--out " + b.out_dir + " is the folder " + root +
                         " itself: give the thumbnails a folder of their own (one inside it is "
                         "left out of the pictures)");
    OutputLayout layout{b.out_dir, ExtensionOf(b.format)};
    if (b.sizes.size() > 1) {
        layout.size_folders.clear();
        for (const BoxSize& size : b.sizes)
            layout.size_folders.push_back(size.Name());
    }
    OutputBatch batch;
    std::string why;
    if (!PlanOutputBatch(b.paths, b.recursive, layout, cfg, batch, why)) {
        ReportFailure("thumbs", b.out_dir, why);
        return kExitSomeFailed;
    }
    const std::unique_ptr<OutputIndex>& index = batch.index;
    const FileList& list = batch.list;
    const std::vector<std::vector<std::string>>& outputs = batch.outputs;

    // What each picture needs: a stat of it and of each thumbnail.
    std::vector<Job> jobs(list.files.size());
    std::vector<std::string> to_make;
    std::vector<size_t> make_index;
    std::map<std::string, std::string> folders; // each folder written into, and an output in it
    // The RAW road goes by a file's extension (the settings' list): asked once per extension.
    std::unordered_map<std::string, bool> raw_extensions;
    for (size_t i = 0; i < jobs.size(); ++i) {
        Job& job = jobs[i];
        job.source = SourceKey(list.files[i]);
        job.outputs = outputs[i];
        const auto [known, added] =
            raw_extensions.try_emplace(LowerExtension(list.files[i]), false);
        if (added)
            known->second = IsRawName(list.files[i], cfg);
        for (const BoxSize& size : b.sizes)
            job.options.push_back(OptionsText(b, size, known->second, cfg));
    }
    for (Job& job : jobs) {
        for (size_t s = 0; s < b.sizes.size(); ++s) {
            const OutputDecision decision =
                Decide(*index, job.source, job.outputs[s], job.options[s], b.force);
            if (!decision.refusal.empty()) {
                job.status = Status::Failed;
                job.reason = decision.refusal;
            }
            job.make.push_back(decision.make);
        }
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        const Job& job = jobs[i];
        if (job.status == Status::Failed ||
            std::find(job.make.begin(), job.make.end(), true) == job.make.end())
            continue;
        jobs[i].status = Status::NotBegun;
        to_make.push_back(list.files[i]);
        make_index.push_back(i);
        for (const std::string& output : job.outputs)
            folders.emplace(fs::path(output).parent_path().native(), output);
    }
    for (const auto& [folder, output] : folders)
        RemoveStaleTemporariesBeside(output);

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto workers = static_cast<unsigned>(
        std::max<size_t>(1, std::min<size_t>(b.jobs != 0 ? b.jobs : cores, to_make.size())));
    Progress progress(to_make.size(), ::isatty(STDERR_FILENO) != 0);
    const std::vector<size_t> order = WorkOrder(to_make);
    KeepFreedMemory();
    const auto start = std::chrono::steady_clock::now();
    InParallel(order.size(), workers, [&](size_t n) {
        if (StopRequested())
            return;
        const size_t i = make_index[order[n]];
        Job& job = jobs[i];
        try {
            job.reason = MakeThumbnails(b, cfg, *index, list.files[i], job);
        } catch (const std::exception& e) {
            job.reason = e.what(); // out of memory, or the platform's error
        }
        job.status = job.reason.empty() ? Status::Made : Status::Failed;
        progress.Step();
    });
    progress.Finish();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    size_t made = 0, up_to_date = 0, not_begun = 0;
    std::vector<FileFailure> failures = list.failures;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const Job& job = jobs[i];
        made += job.status == Status::Made;
        up_to_date += job.status == Status::UpToDate;
        not_begun += job.status == Status::NotBegun;
        if (job.status == Status::Failed)
            failures.push_back({list.files[i], job.reason});
        if (b.json && job.status != Status::NotBegun)
            PrintJson(list.files[i], job.outputs, job.status, job.reason);
    }
    if (StopRequested())
        std::fprintf(stderr, "orvo thumbs: stopped by %s; %zu of %zu pictures not begun\n",
                     StopSignalName(), not_begun, list.files.size());
    if (b.json)
        for (const FileFailure& f : list.failures)
            PrintJson(f.file, {}, Status::Failed, f.reason);
    FILE* summary = b.json ? stderr : stdout;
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
    std::fflush(summary);
    for (const FileFailure& f : failures)
        ReportFailure("thumbs", f.file, f.reason);
    return kExitSomeFailed;
}

} // namespace

const Command kThumbsCommand{"thumbs", "thumbnails of many pictures at once, RAW files included",
                             kHelp.c_str(), Run};

} // namespace orvo
