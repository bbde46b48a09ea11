// orvo tags: the EXIF tag listing of a file, as the tag lister writes it to the debug trace.
#include "batch/files.h"
#include "terminal/args.h"
#include "terminal/terminal_text.h"

#include <orvo/image_object/COVExif.h>
#include <orvo/platform/win32/debug_trace.h>

#include <cstdio>

namespace orvo {

namespace {

const char kHelp[] =
    "usage: orvo tags FILE\n\n"
    "Lists every EXIF tag of a picture (JPEG, TIFF, PNG, WebP, HEIF or RAW), one per line:\n"
    "group, name, tag number and value.\n\n"
    "Exit status: 0 listed, 1 no EXIF data could be read, 2 usage.\n\n"
    "example: orvo tags photo.jpg\n";

// Prints each trace line on standard output while it is attached.
class TraceToStdout {
public:
    TraceToStdout()
        : id_(platform::trace::AddListener(
              [](const std::wstring& line) { std::printf("%s\n", Utf8(line).c_str()); })) {}
    ~TraceToStdout() { platform::trace::RemoveListener(id_); }

    TraceToStdout(const TraceToStdout&) = delete;
    TraceToStdout& operator=(const TraceToStdout&) = delete;

private:
    platform::trace::ListenerId id_;
};

// Holds the tag lister's EXIF handle for one file and releases it on every path.
class TagLister {
public:
    ~TagLister() { exif_.Close(); }
    bool List(const std::string& file) { return exif_.ParseFile(Wide(file)); }

private:
    COVExif exif_;
};

int Run(const Arguments& args) {
    std::vector<std::string> files;
    for (ArgReader in(args); in.More();)
        files.push_back(in.Operand());
    if (files.size() != 1)
        throw UsageError(files.empty() ? "no file given" : "one file at a time");
    const std::string& file = files.front();
    TagLister lister;
    bool listed;
    {
        const TraceToStdout printer;
        listed = lister.List(file);
    }
    if (listed)
        return kExitOk;
    const std::string unreadable = WhyNotReadable(file);
    ReportFailure("tags", file,
                  unreadable.empty() ? "no EXIF data could be read from it" : unreadable);
    return kExitSomeFailed;
}

} // namespace

const Command kTagsCommand{"tags", "list every EXIF tag of a file", kHelp, Run};

} // namespace orvo
