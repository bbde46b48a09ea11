// orvo tags: the EXIF tag listing of pictures, as the tag lister writes it to the debug trace,
// or as JSON lines of the tags it reads as data.
#include "batch/files.h"
#include "commands/file_listing.h"
#include "terminal/args.h"
#include "terminal/terminal_text.h"

#include <orvo/image_object/COVExif.h>
#include <orvo/platform/win32/debug_trace.h>

#include <cstdio>

namespace orvo {

namespace {

// Lists tags by two separate routes. For text, ListTags lets COVExif::ParseFile write its listing
// to the trace while a TraceLines object collects the lines for PrintText. With --json,
// COVExif::ReadTags fills a list of tags for PrintJson instead. Run picks the route and handles
// false from either one as the same kind of failure.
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
    // The listener keeps a reference to lines, so the vector must outlive this object.
    explicit TraceLines(std::vector<std::string>& lines)
        : id_(platform::trace::AddListener(
              [&lines](const std::wstring& line) { lines.push_back(Utf8(line)); })) {}
    ~TraceLines() { platform::trace::RemoveListener(id_); }

    // A copy would hold the same id, and both destructors would then remove that one listener.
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
        // The inner block ends the listening before Close, so lines gets what is traced during
        // ParseFile and nothing later. The listener is also removed if ParseFile throws.
        const TraceLines keep(lines);
        listed = exif.ParseFile(Wide(file));
    }
    exif.Close();
    return listed;
}

// The tags as data, which the tag lister reads into fields itself: values are whole there.
void PrintJson(const std::string& file, const std::vector<COVExifTag>& list) {
    std::string tags;
    for (const COVExifTag& t : list) {
        // Room for 0x, four digits and the closing null: 0x10f becomes "0x010f", 7 bytes in all.
        char number[8];
        std::snprintf(number, sizeof number, "0x%04x", static_cast<unsigned>(t.Tag));
        // An empty tags string marks the first entry, which gets no comma before it. A file read
        // without a single tag gives an empty array.
        tags += (tags.empty() ? "" : ", ") + std::string("{\"group\": ") +
                JsonString(Utf8(t.Group)) + ", \"name\": " + JsonString(Utf8(t.Name)) +
                ", \"tag\": " + JsonString(number) + ", \"value\": " + JsonString(Utf8(t.Value)) +
                "}";
    }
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
    // Failures count as well: one picture and one missing name make 1 + 1 = 2, so the picture
    // still gets its header line.
    const bool headed = list.files.size() + list.failures.size() > 1;
    for (const std::string& file : list.files) {
        std::vector<std::string> lines;
        std::vector<COVExifTag> tags;
        const bool listed =
            listing.json ? COVExif().ReadTags(Wide(file), tags) : ListTags(file, lines);
        if (!listed) {
            // Asked only after a failure, to tell a file that cannot be read from one without
            // usable EXIF data. Lines gathered before the failure are dropped, so no partial
            // listing is printed.
            const std::string unreadable = WhyNotReadable(file);
            ReportListingFailure("tags", listing, file,
                                 unreadable.empty() ? "no EXIF data could be read from it"
                                                    : unreadable);
            ++failures;
        } else if (listing.json) {
            PrintJson(file, tags);
        } else {
            PrintText(file, lines, headed);
        }
    }
    return failures == 0 ? kExitOk : kExitSomeFailed;
}

} // namespace

const Command kTagsCommand{"tags", "list every EXIF tag of pictures (text or JSON)", kHelp, Run};

} // namespace orvo
