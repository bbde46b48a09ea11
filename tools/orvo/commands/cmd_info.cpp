// orvo info: the EXIF summary of JPEG files, as an aligned table or as JSON lines.
#include "batch/files.h"
#include "terminal/args.h"
#include "terminal/terminal_text.h"

#include <orvo/exif_reader/ExifInfo.h>

#include <array>
#include <cstdio>
#include <locale>

namespace orvo {

namespace {

const char kHelp[] =
    "usage: orvo info [-r] [--json] PATH...\n\n"
    "Shows the EXIF summary of JPEG files: camera, date, exposure, aperture, focal length,\n"
    "ISO, flash, orientation and comment.\n\n"
    "  -r, --recursive  read the JPEG files (.jpg .jpeg .jpe .jfif) in folders and below them\n"
    "  --json           one JSON object per file and line, with the fields file, camera, date,\n"
    "                   exposure, aperture, focal_length, iso, flash, orientation, comment\n"
    "                   (null when the file does not say); a file that cannot be read gives\n"
    "                   {\"file\": ..., \"error\": ...}\n\n"
    "A file that cannot be read is reported on standard error and the others go on.\n"
    "Exit status: 0 all read, 1 some could not be read, 2 usage.\n\n"
    "example: orvo info -r ~/Pictures/2024\n";

struct Summary {
    std::string file;
    ExifInfo exif;
};

// Why the summary reader refused a file, as the reader tells it.
std::string WhyNoSummary(const ExifInfo& e) {
    switch (e.GetLastFailure()) {
    case ExifInfo::Failure::System:
        return Utf8(e.GetLastSystemError());
    case ExifInfo::Failure::NotJpeg:
        return Utf8(e.GetLastReaderError());
    default:
        return "its JPEG sections are damaged or end before the image data (" +
               Utf8(e.GetLastReaderError()) + ")";
    }
}

std::string Decorated(const std::wstring& value, const char* prefix, const char* suffix) {
    return value.empty() ? "" : prefix + Utf8(value) + suffix;
}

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
    std::array<size_t, 10> widths{};
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size())
                line += std::string(widths[c] - DisplayWidth(row[c]) + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::printf("%s\n", line.c_str());
    }
}

std::string JsonText(const std::wstring& value) {
    return value.empty() ? "null" : JsonString(Utf8(value));
}

void PrintJson(const Summary& s) {
    const ExifInfo& e = s.exif;
    std::printf("{\"file\": %s, \"camera\": %s, \"date\": %s, \"exposure\": %s, \"aperture\": %s, "
                "\"focal_length\": %s, \"iso\": %s, \"flash\": %s, \"orientation\": %s, "
                "\"comment\": %s}\n",
                JsonString(s.file).c_str(), JsonText(e.m_Camera).c_str(),
                JsonText(e.m_date).c_str(), JsonText(e.m_ShutterSpeed).c_str(),
                JsonText(e.m_Arpature).c_str(), JsonText(e.m_FocalLength).c_str(),
                JsonText(e.m_IsoSpeed).c_str(), e.m_flash == L"Yes" ? "true" : "false",
                e.m_Orientation == 0 ? "null" : std::to_string(e.m_Orientation).c_str(),
                JsonText(e.m_Comments).c_str());
}

void Fail(bool json, const std::string& file, const std::string& reason) {
    ReportFailure("info", file, reason);
    if (json)
        std::printf("{\"file\": %s, \"error\": %s}\n", JsonString(file).c_str(),
                    JsonString(reason).c_str());
}

int Run(const Arguments& args) {
    bool json = false, recursive = false;
    std::vector<std::string> paths;
    for (ArgReader in(args); in.More();) {
        if (in.Flag("--json"))
            json = true;
        else if (in.Flag("-r", "--recursive"))
            recursive = true;
        else
            paths.push_back(in.Operand());
    }
    if (paths.empty())
        throw UsageError("no file or folder given");
    // JSON keeps a '.' in its numbers whatever the user's locale.
    if (json)
        std::locale::global(std::locale::classic());

    const FileList list = CollectFiles(paths, recursive, Wanted::Jpeg);
    size_t failures = list.failures.size();
    for (const FileFailure& f : list.failures)
        Fail(json, f.file, f.reason);
    std::vector<Summary> summaries;
    for (const std::string& file : list.files) {
        Summary s{file, {}};
        if (!s.exif.ParseFile(Wide(file))) {
            Fail(json, file, WhyNoSummary(s.exif));
            ++failures;
        } else if (json) {
            PrintJson(s);
        } else {
            summaries.push_back(std::move(s));
        }
    }
    PrintTable(summaries);
    return failures == 0 ? kExitOk : kExitSomeFailed;
}

} // namespace

const Command kInfoCommand{"info", "the EXIF summary of JPEG files (table or JSON)", kHelp, Run};

} // namespace orvo
