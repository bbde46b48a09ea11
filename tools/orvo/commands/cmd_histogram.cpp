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

const std::string kHelp =
    std::string(
        "usage: orvo histogram FILE [--plot OUT.png [--size WxH] [--force]] [RAW settings]\n\n"
        "Prints the four histograms of a picture, one row per value 0 to 255: the number of\n"
        "pixels of that brightness (Rec. 601 luma), red, green and blue value.\n\n"
        "  --plot OUT.png   also draw them as a PNG chart: brightness filled, red, green and\n"
        "                   blue as lines, with labelled axes\n"
        "  --size WxH       the chart's size in pixels (default 800x480; 320x200 to 4096x4096)\n"
        "  --force          replace OUT.png when it exists\n\n") +
    SettingsHelp() +
    "\nExit status: 0 done, 1 FILE could not be read or the chart not written, 2 usage.\n\n"
    "example: orvo histogram photo.jpg --plot photo-histogram.png\n";

std::pair<int, int> ParseSize(const std::string& text) {
    const size_t x = text.find('x');
    if (x == std::string::npos)
        throw UsageError("--size takes WIDTHxHEIGHT, not '" + text + "'");
    return {ParseInt(text.substr(0, x), "--size WIDTH", kMinChartWidth, kMaxChartSide),
            ParseInt(text.substr(x + 1), "--size HEIGHT", kMinChartHeight, kMaxChartSide)};
}

int Run(const Arguments& args) {
    std::vector<std::string> files;
    std::optional<std::string> plot;
    std::pair<int, int> size{800, 480};
    bool force = false;
    SettingsOptions settings;
    for (ArgReader in(args); in.More();) {
        if (auto p = in.Value("--plot"))
            plot = *p;
        else if (auto s = in.Value("--size"))
            size = ParseSize(*s);
        else if (in.Flag("--force"))
            force = true;
        else if (!settings.Take(in))
            files.push_back(in.Operand());
    }
    if (files.size() != 1)
        throw UsageError(files.empty() ? "no file given" : "one file at a time");
    if (plot && LowerExtension(*plot) != ".png")
        throw UsageError("--plot writes a PNG file: give it a name ending in .png");
    const std::string& file = files.front();
    ConfigManager cfg;
    settings.Apply(cfg);
    if (plot) {
        if (const std::string why = OutputBlocked(*plot, force); !why.empty()) {
            ReportFailure("histogram", *plot, why);
            return kExitSomeFailed;
        }
        RemoveStaleTemporariesBeside(*plot);
    }

    ImageSession image(cfg);
    std::string reason;
    if (!image.Load(file, reason)) {
        ReportFailure("histogram", file, reason);
        return kExitSomeFailed;
    }
    image->InitializeHistogram();
    const int32_t* arrays[4] = {image->GetHistogramGrey(), image->GetHistogramRed(),
                                image->GetHistogramGreen(), image->GetHistogramBlue()};
    Histograms h{};
    for (size_t c = 0; c < 4; ++c) {
        if (arrays[c] == nullptr) {
            ReportFailure("histogram", file, "no histogram was computed");
            return kExitSomeFailed;
        }
        // The counts are unsigned 32-bit values handed out as signed ones.
        for (size_t v = 0; v < 256; ++v)
            h.counts[c][v] = static_cast<uint32_t>(arrays[c][v]);
    }

    std::printf("# %s: %d x %d pixels\n# value       luma        red      green       blue\n",
                Printable(file).c_str(), image->GetWidth(), image->GetHeight());
    for (size_t v = 0; v < 256; ++v)
        std::printf("%7zu %10lld %10lld %10lld %10lld\n", v, static_cast<long long>(h.counts[0][v]),
                    static_cast<long long>(h.counts[1][v]), static_cast<long long>(h.counts[2][v]),
                    static_cast<long long>(h.counts[3][v]));
    if (!plot)
        return kExitOk;

    const std::string title = file + "  " + std::to_string(image->GetWidth()) + " x " +
                              std::to_string(image->GetHeight());
    const Canvas chart = DrawHistogramChart(h, size.first, size.second, title);
    if (const std::string why = WritePng(*plot, chart); !why.empty()) {
        ReportFailure("histogram", *plot, why);
        return kExitSomeFailed;
    }
    std::printf("# chart: %s (%d x %d)\n", Printable(*plot).c_str(), size.first, size.second);
    return kExitOk;
}

} // namespace

const Command kHistogramCommand{"histogram", "brightness and colour histograms, and a PNG chart",
                                kHelp.c_str(), Run};

} // namespace orvo
