// orvo tags: the EXIF tag listing of pictures, as the tag lister writes it to the debug trace,
// as text or as JSON lines.
#include "batch/files.h"
#include "commands/file_listing.h"
#include "terminal/args.h"
#include "terminal/terminal_text.h"

#include "image_object/COVExif.h"
#include "platform/win32/debug_trace.h"

#include <cstdio>
#include <string_view>

namespace orvo {

namespace {

const char kHelp[] =
    "usage: orvo tags [-r] [--json] PATH...\n\n"
    "Lists every EXIF tag of pictures (JPEG, TIFF, PNG, WebP, HEIF or RAW), one per line:\n"
    "group, name, tag number and value. A maker note shows as its length and its first bytes\n"
    "in hex, GPS positions and times as exiftool shows them (54 deg 59' 22.80\"). Several files\n"
    "each start with a line \"======== FILE\".\n\n"
    "  -r, --recursive  list the pictures in folders and below them\n"
    "  --json           one JSON object per file and line: {\"file\": ..., \"tags\": [{\"group\":\n"
    "                   ..., \"name\": ..., \"tag\": \"0x010f\", \"value\": ...}, ...]}; a file\n"
    "                   without readable EXIF data gives {\"file\": ..., \"error\": ...}\n\n"
    "A file that cannot be read is reported on standard error and the others go on.\n"
    "Exit status: 0 all listed, 1 some had no EXIF data that could be read, 2 usage.\n\n"
    "example: orvo tags --json photo.jpg\n";

// Keeps each trace line while it is attached.
class TraceLines {
public:
    explicit TraceLines(std::vector<std::string>& lines)
        : id_(platform::trace::AddListener(
              [&lines](const std::wstring& line) { lines.push_back(Utf8(line)); })) {}
    ~TraceLines() { platform::trace::RemoveListener(id_); }

    TraceLines(const TraceLines&) = delete;
    TraceLines& operator=(const TraceLines&) = delete;

private:
    platform::trace::ListenerId id_;
};

// The listing of one file, or false; the tag lister's handle is released on every path.
bool ListTags(const std::string& file, std::vector<std::string>& lines) {
    COVExif exif;
    bool listed;
    {
        const TraceLines keep(lines);
        listed = exif.ParseFile(Wide(file));
    }
    exif.Close();
    return listed;
}

// A listing line "group name 0xTAG value" as JSON; the value may hold spaces or be empty.
std::string JsonTag(std::string_view line) {
    std::string_view fields[3];
    for (std::string_view& field : fields) {
        const size_t space = line.find(' ');
        field = line.substr(0, space);
        line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    }
    return "{\"group\": " + JsonString(fields[0]) + ", \"name\": " + JsonString(fields[1]) +
           ", \"tag\": " + JsonString(fields[2]) + ", \"value\": " + JsonString(line) + "}";
}

void PrintJson(const std::string& file, const std::vector<std::string>& lines) {
    std::string tags;
    for (const std::string& line : lines)
        tags += (tags.empty() ? "" : ", ") + JsonTag(line);
    std::printf("{\"file\": %s, \"tags\": [%s]}\n", JsonString(file).c_str(), tags.c_str());
}

void PrintText(const std::string& file, const std::vector<std::string>& lines, bool headed) {
    if (headed)
        std::printf("======== %s\n", Printable(file).c_str());
    for (const std::string& line : lines)
        std::printf("%s\n", Printable(line).c_str());
}

int Run(const Arguments& args) {
    const FileListing listing = ParseFileListing(args);
    const FileList list = PicturesOf(listing);
    size_t failures = list.failures.size();
    for (const FileFailure& f : list.failures)
        ReportListingFailure("tags", listing, f.file, f.reason);
    const bool headed = list.files.size() + list.failures.size() > 1;
    for (const std::string& file : list.files) {
        std::vector<std::string> lines;
        if (!ListTags(file, lines)) {
            const std::string unreadable = WhyNotReadable(file);
            ReportListingFailure("tags", listing, file,
                                 unreadable.empty() ? "no EXIF data could be read from it"
                                                    : unreadable);
            ++failures;
        } else if (listing.json) {
            PrintJson(file, lines);
        } else {
            PrintText(file, lines, headed);
        }
    }
    return failures == 0 ? kExitOk : kExitSomeFailed;
}

} // namespace

const Command kTagsCommand{"tags", "list every EXIF tag of pictures (text or JSON)", kHelp, Run};

} // namespace orvo
