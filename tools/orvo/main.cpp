// orvo: a command-line photo tool over the EXIF summary reader and the image object.
#include "commands/command.h"
#include "terminal/stop_signals.h"
#include "terminal/terminal_text.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale>
#include <mutex>
#include <system_error>

namespace orvo {

namespace {

constexpr const Command* kCommands[] = {&kInfoCommand,   &kTagsCommand,      &kConvertCommand,
                                        &kRotateCommand, &kHistogramCommand, &kThumbsCommand,
                                        &kCacheCommand};

void PrintOverview(std::FILE* out) {
    std::fputs("usage: orvo COMMAND [OPTIONS] ...\n\n"
               "A photo tool: EXIF summaries and tags, conversions, lossless turns, histograms\n"
               "and batches of thumbnails, RAW files included.\n\ncommands:\n",
               out);
    for (const Command* c : kCommands)
        std::fprintf(out, "  %-10s %s\n", c->name, c->summary);
    std::fputs("\n'orvo COMMAND --help' shows a command's options.\n"
               "Exit status: 0 all done, 1 some files failed (the others were done), 2 usage.\n",
               out);
}

bool AsksForHelp(const Arguments& args) {
    for (const std::string& a : args) {
        if (a == "--")
            return false;
        if (a == "--help" || a == "-h")
            return true;
    }
    return false;
}

int Run(const Command& command, const Arguments& args) {
    if (AsksForHelp(args)) {
        std::fputs(command.help, stdout);
        return kExitOk;
    }
    try {
        return command.run(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "orvo %s: %s\nTry 'orvo %s --help'.\n", command.name,
                     Printable(e.what()).c_str(), command.name);
    } catch (const SettingsError& e) {
        std::fprintf(stderr, "orvo %s: %s\n", command.name, Printable(e.what()).c_str());
    } catch (const std::exception& e) {
        // An error of the platform the command did not expect, or memory exhausted.
        std::fprintf(stderr, "orvo %s: %s\n", command.name, Printable(e.what()).c_str());
        return kExitSomeFailed;
    }
    return kExitUsage;
}

// The results on standard output are complete, or the status says they are not: a full disk or
// a closed pipe fails a write that printf does not report. A closed pipe is the reader's choice
// (`orvo info -r BIG | head -1`) and says nothing; a run that a signal stopped has its status.
int CheckedOutput(const char* command, int status) {
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (StopStatus() != 0)
        return StopStatus();
    if (flushed && std::ferror(stdout) == 0)
        return status;
    std::fprintf(stderr, "orvo%s%s: cannot write the output%s%s\n", *command ? " " : "", command,
                 flushed ? "" : ": ",
                 flushed ? "" : std::generic_category().message(error).c_str());
    return std::max<int>(status, kExitSomeFailed);
}

} // namespace

} // namespace orvo

int main(int argc, char** argv) {
    using namespace orvo;
    InstallStopSignals();
    // The user's locale, for the decimal separator of the numbers shown and the width of
    // characters on the terminal; the classic one when the environment names none that exists.
    try {
        std::locale::global(std::locale(""));
    } catch (const std::runtime_error&) {
        std::setlocale(LC_ALL, "C");
    }
    if (argc < 2) {
        PrintOverview(stderr);
        return kExitUsage;
    }
    const char* name = argv[1];
    if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0 ||
        std::strcmp(name, "help") == 0) {
        PrintOverview(stdout);
        return CheckedOutput("", kExitOk);
    }
    if (std::strcmp(name, "--version") == 0) {
        std::puts("orvo " ORVO_VERSION);
        return CheckedOutput("", kExitOk);
    }
    for (const Command* c : kCommands) {
        if (std::strcmp(name, c->name) == 0)
            return CheckedOutput(c->name, Run(*c, Arguments(argv + 2, argv + argc)));
    }
    std::fprintf(stderr, "orvo: unknown command '%s'\nTry 'orvo --help'.\n",
                 Printable(name).c_str());
    return kExitUsage;
}
