// orvo histogram: the brightness and channel histograms of a picture, as a table and a chart.
#include "batch/files.h"
#include "batch/stale_temporaries.h"
#include "chart/chart.h"
#include "chart/png_file.h"
#include "photo/image_session.h"
#include "photo/settings.h"
#include "terminal/args.h"
#include "terminal/terminal_text.h"

#include <cstdio>
#include <optional>

namespace orvo {

namespace {

// The size limits and the default 800x480 are written out here, while ParseSize uses constants and
// Run has its own default; change them together. kHistogramCommand keeps the c_str(), so this
// string has to stay defined above it.
const std::string kHelp =
    std::string(
        "usage: orvo histogram FILE [--plot OUT.png [--size WxH] [--force]] [RAW settings]\n"
        "       orvo histogram [-r] PATH... [RAW settings]\n\n"
        "Prints the four histograms of a picture, one row per value 0 to 255: the number of\n"
        "pixels of that brightness (Rec. 601 luma), red, green and blue value. Several\n"
        "pictures give one table after another, each after its '# FILE: W x H pixels' line.\n\n"
        "  -r, --recursive  include the pictures in folders and below them\n"
        "  --plot OUT.png   also draw them as a PNG chart (one picture): brightness filled,\n"
        "                   red, green and blue as lines, with labelled axes\n"
        "  --size WxH       the chart's size in pixels (default 800x480; 320x200 to 4096x4096)\n"
        "  --force          replace OUT.png when it exists\n\n") +
    SettingsHelp() +
    "\nExit status: 0 done, 1 a FILE could not be read or the chart not written, 2 usage.\n\n"
    "example: orvo histogram photo.jpg --plot photo-histogram.png\n";

std::pair<int, int> ParseSize(const std::string& text) {
    // Splits at the first small "x": "800x480" gives 800 and 480, "800X480" is refused, and
    // "800x480x2" leaves "480x2" for ParseInt to judge as the height.
    const size_t x = text.find('x');
    if (x == std::string::npos)
        throw UsageError("--size takes WIDTHxHEIGHT, not '" + text + "'");
    // A braced list is evaluated from left to right, so when both numbers are bad the width is the
    // one reported.
    return {ParseInt(text.substr(0, x), "--size WIDTH", kMinChartWidth, kMaxChartSide),
            ParseInt(text.substr(x + 1), "--size HEIGHT", kMinChartHeight, kMaxChartSide)};
}

// Prints the table of one picture, and draws its chart when `plot` names one; false when the
// picture could not be read or the chart not written (reported).
bool Histogram(ConfigManager& cfg, const std::string& file, const std::optional<std::string>& plot,
               std::pair<int, int> size) {
    ImageSession image(cfg);
    std::string reason;
    if (!image.Load(file, reason)) {
        ReportFailure("histogram", file, reason);
        return false;
    }
    // Has to come before the getters below, which hand out the arrays it fills.
    image->InitializeHistogram();
    // Luma, red, green, blue: this order is also that of the table's columns and of h.counts.
    const int32_t* arrays[4] = {image->GetHistogramGrey(), image->GetHistogramRed(),
                                image->GetHistogramGreen(), image->GetHistogramBlue()};
    Histograms h{};
    for (size_t c = 0; c < 4; ++c) {
        // The four arrays are tested and copied before anything is printed, so a failure here
        // leaves no half table on the output.
        if (arrays[c] == nullptr) {
            ReportFailure("histogram", file, "no histogram was computed");
            return false;
        }
        // The counts are unsigned 32-bit values handed out as signed ones.
        for (size_t v = 0; v < 256; ++v)
            h.counts[c][v] = static_cast<uint32_t>(arrays[c][v]);
    }

    std::printf("# %s: %d x %d pixels\n# value       luma        red      green       blue\n",
                Printable(file).c_str(), image->GetWidth(), image->GetHeight());
    // One row for each of the 256 values, empty ones included. The counts are widened to long long
    // for the format, so one above 2147483647 still prints as positive.
    for (size_t v = 0; v < 256; ++v)
        std::printf("%7zu %10lld %10lld %10lld %10lld\n", v, static_cast<long long>(h.counts[0][v]),
                    static_cast<long long>(h.counts[1][v]), static_cast<long long>(h.counts[2][v]),
                    static_cast<long long>(h.counts[3][v]));
    if (!plot)
        return true;

    const std::string title = file + "  " + std::to_string(image->GetWidth()) + " x " +
                              std::to_string(image->GetHeight());
    // Drawn from the same copied counts as the table, so the two agree.
    const Canvas chart = DrawHistogramChart(h, size.first, size.second, title);
    // The table is already printed by now; a chart that fails adds a report under its own name and
    // makes the result false.
    if (const std::string why = WritePng(*plot, chart); !why.empty()) {
        ReportFailure("histogram", *plot, why);
        return false;
    }
    std::printf("# chart: %s (%d x %d)\n", Printable(*plot).c_str(), size.first, size.second);
    return true;
}

int Run(const Arguments& args) {
    std::vector<std::string> paths;
    std::optional<std::string> plot;
    std::pair<int, int> size{800, 480};
    bool force = false, recursive = false;
    SettingsOptions settings;
    for (ArgReader in(args); in.More();) {
        if (auto p = in.Value("--plot"))
            plot = *p;
        else if (auto s = in.Value("--size"))
            size = ParseSize(*s);
        else if (in.Flag("--force"))
            force = true;
        else if (in.Flag("-r", "--recursive"))
            recursive = true;
        else if (!settings.Take(in))
            paths.push_back(in.Operand());
    }
    if (paths.empty())
        throw UsageError("no file given");
    // -r is refused even with one path, since a folder may hold many pictures and each would write
    // to the same chart file.
    if (plot && (paths.size() != 1 || recursive))
        throw UsageError("--plot draws the chart of one picture: give one FILE");
    // Compared in lower case, so OUT.PNG passes as well.
    if (plot && LowerExtension(*plot) != ".png")
        throw UsageError("--plot writes a PNG file: give it a name ending in .png");
    ConfigManager cfg;
    settings.Apply(cfg);
    // Done before any picture is read, so a chart that may not be written stops the run before a
    // table is printed.
    if (plot) {
        if (const std::string why = OutputBlocked(*plot, force); !why.empty()) {
            ReportFailure("histogram", *plot, why);
            return kExitSomeFailed;
        }
        RemoveStaleTemporariesBeside(*plot);
    }
    // Needs cfg with the settings applied, as it is given cfg to pick the pictures. Paths that
    // fail are reported first, and the others still get their tables.
    const FileList list = CollectFiles(paths, recursive, Wanted::Picture, "", &cfg);
    for (const FileFailure& f : list.failures)
        ReportFailure("histogram", f.file, f.reason);
    bool ok = list.failures.empty();
    // The call stands before `&& ok` on purpose: the other way round, the first failure would skip
    // the pictures after it.
    for (const std::string& file : list.files)
        ok = Histogram(cfg, file, plot, size) && ok;
    return ok ? kExitOk : kExitSomeFailed;
}

} // namespace

const Command kHistogramCommand{"histogram", "brightness and colour histograms, and a PNG chart",
                                kHelp.c_str(), Run};

} // namespace orvo
