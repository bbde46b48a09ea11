// orvo info: the EXIF summary of pictures (commands/summary.h), as an aligned table or as JSON
// lines.
#include "batch/files.h"
#include "commands/file_listing.h"
#include "commands/summary.h"
#include "terminal/args.h"
#include "terminal/terminal_text.h"

#include <orvo/exif_reader/ExifInfo.h>

#include <array>
#include <cstdio>

namespace orvo {

namespace {

// Reads one summary per picture and prints it as JSON or as a table. Run collects the files
// through the shared listing code and fills a Summary for each; PrintJson writes it at once, while
// PrintTable waits for the last one, since column widths depend on all rows. An empty string or a
// zero from the reader is taken as a missing value and becomes a blank cell or, in most JSON
// fields, null.
const char kHelp[] =
    "usage: orvo info [-r] [--json] [--strict] PATH...\n\n"
    "Shows the EXIF summary of pictures (JPEG, TIFF, PNG, WebP, HEIF, camera RAW): camera,\n"
    "date, exposure, aperture, focal length, ISO, flash, orientation and comment.\n"
    "Files are read as cameras write them: the ISO speed as stored, any number of fill bytes\n"
    "and sections, the first directory where the EXIF header says, an entry of an unknown\n"
    "type skipped, a link past the EXIF block passed over.\n\n"
    "  -r, --recursive  read the pictures in folders and below them\n"
    "  --json           one JSON object per file and line, with the fields file, make, camera,\n"
    "                   date, exposure, aperture, focal_length, iso, flash, orientation,\n"
    "                   comment, width, height (the JPEG frame's size) (null when the file\n"
    "                   does not say); a file that cannot be read gives\n"
    "                   {\"file\": ..., \"error\": ...}\n"
    "  --strict         the summary reader's default rules, as a program that uses the\n"
    "                   library gets them: an ISO speed below 50 multiplied by 200, at most six\n"
    "                   fill bytes and twenty sections, the first directory right after the\n"
    "                   header, a directory with an entry of an unknown type ended there\n\n"
    "A file that cannot be read is reported on standard error and the others go on; so are the\n"
    "summary reader's notices.\n"
    "Exit status: 0 all read, 1 some could not be read, 2 usage.\n\n"
    "example: orvo info -r ~/Pictures/2024\n";

struct Summary {
    std::string file;
    ExifInfo exif;
};

// An empty value stays empty, so a missing aperture leaves a blank cell and not a lone "f/"; "2.8"
// becomes "f/2.8".
std::string Decorated(const std::wstring& value, const char* prefix, const char* suffix) {
    return value.empty() ? "" : prefix + Utf8(value) + suffix;
}

// The cells follow the order of the header in PrintTable, so a new column means changing both. A
// line break inside a cell would split its row, hence OneLine.
std::array<std::string, 10> Row(const Summary& s) {
    const ExifInfo& e = s.exif;
    return {Printable(s.file),
            OneLine(Utf8(e.m_Camera)),
            OneLine(Utf8(e.m_date)),
            Utf8(e.m_ShutterSpeed),
            Decorated(e.m_Arpature, "f/", ""),
            Decorated(e.m_FocalLength, "", " mm"),
            Utf8(e.m_IsoSpeed),
            Utf8(e.m_flash),
            e.m_Orientation == 0 ? "" : std::to_string(e.m_Orientation),
            OneLine(Utf8(e.m_Comments))};
}

void PrintTable(const std::vector<Summary>& summaries) {
    if (summaries.empty())
        return;
    const std::array<std::string, 10> header{"FILE",  "CAMERA", "DATE",  "EXPOSURE", "APERTURE",
                                             "FOCAL", "ISO",    "FLASH", "ORIENT",   "COMMENT"};
    std::vector<std::array<std::string, 10>> rows{header};
    for (const Summary& s : summaries)
        rows.push_back(Row(s));
    // The maximum covers the header and all rows, so the subtraction below cannot drop under zero,
    // which would wrap in size_t. Widths are display columns, as UTF-8 text can take more bytes
    // than columns.
    std::array<size_t, 10> widths{};
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            // Two spaces part the columns: in a column 6 wide, a cell 3 wide gets 6 - 3 + 2 = 5
            // spaces.
            if (c + 1 < row.size())
                line += std::string(widths[c] - DisplayWidth(row[c]) + 2, ' ');
        }
        // An empty comment would otherwise leave the padding of the column before it at the end of
        // the line.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::printf("%s\n", line.c_str());
    }
}

std::string JsonText(const std::wstring& value) {
    return value.empty() ? "null" : JsonString(Utf8(value));
}

std::string JsonCount(int32_t n) {
    return n <= 0 ? "null" : std::to_string(n);
}

void PrintJson(const Summary& s) {
    const ExifInfo& e = s.exif;
    // The temporary strings live until printf returns, so their c_str() pointers hold, the one in
    // the orientation choice included. Aperture and focal length go out without the table's "f/"
    // and " mm".
    std::printf("{\"file\": %s, \"make\": %s, \"camera\": %s, \"date\": %s, \"exposure\": %s, "
                "\"aperture\": %s, \"focal_length\": %s, \"iso\": %s, \"flash\": %s, "
                "\"orientation\": %s, \"comment\": %s, \"width\": %s, \"height\": %s}\n",
                JsonString(s.file).c_str(), JsonText(e.m_Make).c_str(),
                JsonText(e.m_Camera).c_str(), JsonText(e.m_date).c_str(),
                JsonText(e.m_ShutterSpeed).c_str(), JsonText(e.m_Arpature).c_str(),
                JsonText(e.m_FocalLength).c_str(), JsonText(e.m_IsoSpeed).c_str(),
                e.m_flash == L"Yes" ? "true" : "false",
                e.m_Orientation == 0 ? "null" : std::to_string(e.m_Orientation).c_str(),
                JsonText(e.m_Comments).c_str(), JsonCount(e.m_Width).c_str(),
                JsonCount(e.m_Height).c_str());
}

int Run(const Arguments& args) {
    bool strict = false;
    const FileListing listing = ParseFileListing(args, [&](ArgReader& in) {
        const bool taken = in.Flag("--strict");
        // This is asked about each argument that is not a shared flag, so a plain assignment would
        // let a later file name switch strict off again.
        strict = strict || taken;
        return taken;
    });
    const FileList list = PicturesOf(listing);
    // Names that could not be collected count too, so the status can be 1 although each picture
    // found was read.
    size_t failures = list.failures.size();
    for (const FileFailure& f : list.failures)
        ReportListingFailure("info", listing, f.file, f.reason);
    std::vector<Summary> summaries;
    for (const std::string& file : list.files) {
        Summary s{file, {}};
        std::string why_not;
        if (!Summarise(file, strict, s.exif, why_not)) {
            ReportListingFailure("info", listing, file, why_not);
            ++failures;
        } else if (listing.json) {
            PrintJson(s);
        } else {
            summaries.push_back(std::move(s));
        }
    }
    // With --json nothing was kept, and this prints nothing, not even a header.
    PrintTable(summaries);
    return failures == 0 ? kExitOk : kExitSomeFailed;
}

} // namespace

const Command kInfoCommand{"info", "the EXIF summary of pictures (table or JSON)", kHelp, Run};

} // namespace orvo
