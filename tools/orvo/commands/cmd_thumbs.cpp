// orvo thumbs: thumbnails of a batch of pictures, RAW files included, on several threads.
#include "batch/files.h"
#include "batch/stale_temporaries.h"
#include "batch/thumb_names.h"
#include "batch/work_order.h"
#include "photo/image_session.h"
#include "photo/output_format.h"
#include "photo/photo_options.h"
#include "photo/settings.h"
#include "photo/thumbnail.h"
#include "terminal/args.h"
#include "terminal/progress.h"
#include "terminal/stop_signals.h"
#include "terminal/terminal_text.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <malloc.h>
#include <thread>
#include <unistd.h>

namespace orvo {

namespace {

namespace fs = std::filesystem;

const std::string kHelp =
    std::string(
        "usage: orvo thumbs PATH... --out DIR --fit N [OPTIONS] [RAW settings]\n\n"
        "Makes a thumbnail of each picture (JPEG, PNG, TIFF, BMP, GIF, WebP, HEIF, PSD and camera\n"
        "RAW files): its longer side N pixels (pictures already smaller keep their size), saved\n"
        "in DIR under the picture's name (NAME.jpg; NAME-2.jpg, NAME-3.jpg... when another\n"
        "picture took the name, or it is one of the pictures: none is ever replaced).\n\n"
        "  --out DIR          the folder for the thumbnails (made when missing)\n"
        "  --fit N            the longer side of a thumbnail, 1 to 65535 pixels\n"
        "  -r, --recursive    include the pictures in folders and below them\n"
        "  --jobs N           pictures made at once (default: one per core)\n"
        "  --format " +
        FormatWords() +
        "\n"
        "                     the thumbnails' format (default jpg)\n" +
        OutputOptionsHelp(85) +
        "  --force            replace thumbnails that exist\n"
        "  --full-decode      decode every pixel of each picture first (slower); by default a\n"
        "                     JPEG is decoded at a reduced scale, and a RAW or HEIF file's own\n"
        "                     preview is taken, whenever that is still sharp at N pixels\n") +
    kPhotoOptionsHelp +
    "By default a thumbnail is upright, in sRGB, and keeps the picture's EXIF, XMP and IPTC\n"
    "data.\n\n" +
    SettingsHelp() +
    "\nA progress bar shows on standard error when it is a terminal. Pictures that fail are\n"
    "listed at the end; the others are made. A first Ctrl-C (or SIGTERM) finishes the pictures\n"
    "in hand and prints the summary; a second one ends the run at once.\n"
    "Exit status: 0 all made, 1 some failed, 2 usage, 130 (143) stopped by Ctrl-C (SIGTERM).\n\n"
    "example: orvo thumbs -r ~/Pictures --out ~/thumbs --fit 256\n";

struct Batch {
    std::vector<std::string> paths;
    std::string out_dir;
    ThumbnailOptions thumb;
    unsigned jobs = 0;
    OutputOptions output{85};
    bool recursive = false, force = false;
    SettingsOptions settings;
};

Batch Parse(const Arguments& args) {
    Batch b;
    for (ArgReader in(args); in.More();) {
        if (auto out = in.Value("--out")) {
            b.out_dir = *out;
        } else if (auto fit = in.Value("--fit")) {
            b.thumb.fit = ParseInt(*fit, "--fit", 1, 65535);
        } else if (auto jobs = in.Value("--jobs")) {
            b.jobs = static_cast<unsigned>(ParseInt(*jobs, "--jobs", 1, 1024));
        } else if (auto format = in.Value("--format")) {
            b.thumb.format = FormatOfWord(*format);
            if (b.thumb.format == nullptr)
                throw UsageError("--format takes " + FormatWords() + ", not '" + *format + "'");
        } else if (b.output.Take(in)) {
        } else if (in.Flag("-r", "--recursive")) {
            b.recursive = true;
        } else if (in.Flag("--force")) {
            b.force = true;
        } else if (in.Flag("--full-decode")) {
            b.thumb.full_decode = true;
        } else if (!b.settings.Take(in) && !b.thumb.photo.Take(in)) {
            b.paths.push_back(in.Operand());
        }
    }
    if (b.paths.empty())
        throw UsageError("no file or folder given");
    if (b.out_dir.empty())
        throw UsageError("--out DIR is needed");
    if (b.thumb.fit == 0)
        throw UsageError("--fit N is needed");
    b.output.Check(b.thumb.format);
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

// Makes one thumbnail; "" when made, else the reason.
std::string MakeThumbnail(const Batch& b, ConfigManager& cfg, const std::string& in,
                          const std::string& out) {
    if (std::string why = OutputBlocked(out, b.force); !why.empty())
        return out + " " + why;
    ImageSession image(cfg);
    if (std::string reason = ReadyThumbnail(image, in, b.thumb); !reason.empty())
        return reason;
    std::string reason;
    if (!SavePicture(*image, out, b.thumb.format, b.output, reason))
        return out + ": " + reason;
    ReportWarnings("thumbs", in, image->GetWarnings());
    return "";
}

int Run(const Arguments& args) {
    const Batch b = Parse(args);
    // Ctrl-C or a kill: the pictures in hand are finished, their temporaries gone, and the
    // summary says what was made.
    StopBetweenFiles();
    ConfigManager cfg;
    b.settings.Apply(cfg);
    std::error_code ec;
    fs::create_directories(b.out_dir, ec);
    if (ec || !fs::is_directory(b.out_dir)) {
        ReportFailure("thumbs", b.out_dir,
                      "cannot make the folder: " + (ec ? ec.message() : "a file has that name"));
        return kExitSomeFailed;
    }
    // Thumbnails of an earlier run are not pictures of the batch.
    FileList list = CollectFiles(b.paths, b.recursive, Wanted::Picture, b.out_dir, &cfg);

    const std::vector<std::string> outputs =
        ThumbnailNames(list.files, b.out_dir, ExtensionOf(b.thumb.format));
    if (!outputs.empty())
        RemoveStaleTemporariesBeside(outputs.front());
    std::vector<std::string> reasons(list.files.size());
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto workers = static_cast<unsigned>(
        std::max<size_t>(1, std::min<size_t>(b.jobs != 0 ? b.jobs : cores, list.files.size())));
    Progress progress(list.files.size(), ::isatty(STDERR_FILENO) != 0);
    const std::vector<size_t> order = WorkOrder(list.files);
    KeepFreedMemory();
    std::atomic<size_t> next{0};
    const auto start = std::chrono::steady_clock::now();
    {
        std::vector<std::jthread> pool;
        for (unsigned w = 0; w < workers; ++w) {
            pool.emplace_back([&] {
                for (size_t n; !StopRequested() && (n = next.fetch_add(1)) < order.size();) {
                    const size_t i = order[n];
                    try {
                        reasons[i] = MakeThumbnail(b, cfg, list.files[i], outputs[i]);
                    } catch (const std::exception& e) {
                        reasons[i] = e.what(); // out of memory, or the platform's error
                    }
                    progress.Step();
                }
            });
        }
    }
    progress.Finish();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // Pictures a stop left unbegun are neither made nor failed.
    const size_t begun = std::min(next.load(), order.size());
    std::vector<bool> done(list.files.size(), false);
    for (size_t n = 0; n < begun; ++n)
        done[order[n]] = true;
    size_t made = 0;
    for (size_t i = 0; i < list.files.size(); ++i) {
        if (!done[i])
            continue;
        if (reasons[i].empty())
            ++made;
        else
            list.failures.push_back({list.files[i], reasons[i]});
    }
    if (StopRequested())
        std::fprintf(stderr, "orvo thumbs: stopped by %s; %zu of %zu pictures not begun\n",
                     StopSignalName(), list.files.size() - begun, list.files.size());
    std::printf("thumbs: %zu made in %s in %.2f s (%.1f files/s, %u worker%s)", made,
                Printable(b.out_dir).c_str(), seconds,
                seconds > 0 ? static_cast<double>(made) / seconds : 0.0, workers,
                workers == 1 ? "" : "s");
    if (list.failures.empty()) {
        std::printf("\n");
        return kExitOk;
    }
    std::printf("; %zu failed:\n", list.failures.size());
    for (const FileFailure& f : list.failures)
        ReportFailure("thumbs", f.file, f.reason);
    return kExitSomeFailed;
}

} // namespace

const Command kThumbsCommand{"thumbs", "thumbnails of many pictures at once, RAW files included",
                             kHelp.c_str(), Run};

} // namespace orvo
