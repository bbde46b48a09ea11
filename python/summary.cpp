// orvo.exif_summary and orvo.tags: the EXIF summary reader's nine fields, and the tag lister's
// lines as tuples.
#include "binding.h"
#include "errors.h"

#include "batch/files.h"
#include "commands/summary.h"
#include "terminal/terminal_text.h"

#include "exif_reader/ExifInfo.h"
#include "image_object/COVExif.h"
#include "image_object/imaging_kit.h"
#include "platform/win32/debug_trace.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

namespace orvo::python {

namespace {

py::object TextOrNone(const std::wstring& text) {
    if (text.empty())
        return py::none();
    return py::str(Utf8(text));
}

// The kind of a summary that could not be made: the file's own state, the JPEG reader's damage,
// else a picture of another kind that the kit could not place (no picture) or read (damaged).
Kind KindOfSummaryFailure(const std::string& path, const ExifInfo& e) {
    if (const Kind kind = KindOfFile(path); kind != Kind::Other)
        return kind;
    if (e.GetLastFailure() == ExifInfo::Failure::System)
        return Kind::FileError;
    if (e.GetLastFailure() == ExifInfo::Failure::Damaged)
        return Kind::Damaged;
    unsigned char head[64];
    const size_t got = ReadHead(path, head, sizeof head);
    return _IS3FormatOfHead(head, got) == nullptr ? Kind::NotAPicture : Kind::Damaged;
}

py::object CountOrNone(int32_t n) {
    return n <= 0 ? py::object(py::none()) : py::object(py::int_(n));
}

py::dict ExifSummary(const py::object& path, bool strict) {
    const std::string name = PathArg(path);
    ExifInfo e;
    std::string why_not;
    bool made;
    {
        py::gil_scoped_release unlocked;
        made = Summarise(name, strict, e, why_not);
    }
    if (!made)
        throw Failure(KindOfSummaryFailure(name, e), name, why_not);
    py::dict d;
    d["camera"] = TextOrNone(e.m_Camera);
    d["date"] = TextOrNone(e.m_date);
    d["exposure"] = TextOrNone(e.m_ShutterSpeed);
    d["aperture"] = TextOrNone(e.m_Arpature);
    d["focal_length"] = TextOrNone(e.m_FocalLength);
    d["iso"] = TextOrNone(e.m_IsoSpeed);
    d["flash"] = e.m_flash == L"Yes";
    d["orientation"] = e.m_Orientation == 0 ? py::object(py::none()) : py::int_(e.m_Orientation);
    d["comment"] = TextOrNone(e.m_Comments);
    d["make"] = TextOrNone(e.m_Make);
    d["width"] = CountOrNone(e.m_Width);
    d["height"] = CountOrNone(e.m_Height);
    return d;
}

using Tag = std::tuple<std::string, std::string, int, std::string>;

// One line of the tag lister: group, name, tag number in hex and the value, apart by spaces.
std::optional<Tag> ParseTagLine(const std::string& line) {
    const size_t group_end = line.find(' ');
    const size_t name_end =
        group_end == std::string::npos ? group_end : line.find(' ', group_end + 1);
    if (name_end == std::string::npos || line.compare(name_end + 1, 2, "0x") != 0)
        return std::nullopt;
    const size_t tag_end = std::min(line.find(' ', name_end + 1), line.size());
    const std::string hex = line.substr(name_end + 3, tag_end - name_end - 3);
    if (hex.empty() || hex.size() > 4 ||
        hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return std::nullopt;
    return Tag{line.substr(0, group_end), line.substr(group_end + 1, name_end - group_end - 1),
               std::stoi(hex, nullptr, 16), tag_end < line.size() ? line.substr(tag_end + 1) : ""};
}

std::vector<Tag> Tags(const py::object& path) {
    const std::string name = PathArg(path);
    std::vector<std::string> lines;
    bool listed;
    uint32_t kit_error = 0;
    {
        py::gil_scoped_release unlocked;
        // The trace sends every thread's lines to every listener, each on its own thread: this
        // one keeps the lines of this thread's listing.
        const std::thread::id me = std::this_thread::get_id();
        const platform::trace::ListenerId id =
            platform::trace::AddListener([&lines, me](const std::wstring& line) {
                if (std::this_thread::get_id() == me)
                    lines.push_back(Utf8(line));
            });
        COVExif lister;
        listed = lister.ParseFile(Wide(name));
        if (!listed)
            kit_error = _IS3GetLastError();
        lister.Close();
        platform::trace::RemoveListener(id);
    }
    if (!listed) {
        if (const Kind kind = KindOfFile(name); kind != Kind::Other)
            throw Failure(kind, name, "cannot be read");
        // The tag lister tells a file without EXIF data from one it cannot read only by the
        // kit's code, which it leaves unset for most: both list no tags.
        if (kit_error == IS3_ERR_OK || kit_error == IS3_ERR_NO_EXIF)
            return {};
        throw Failure(KindOfKitError(kit_error), name, _IS3GetErrorText(kit_error));
    }
    std::vector<Tag> tags;
    for (const std::string& line : lines) {
        if (auto tag = ParseTagLine(line))
            tags.push_back(std::move(*tag));
    }
    return tags;
}

} // namespace

void RegisterSummary(py::module_& m) {
    m.def("exif_summary", &ExifSummary, py::arg("path"), py::kw_only(), py::arg("strict") = false,
          R"doc(
The EXIF summary of a picture, as `orvo info --json` gives it: a dict of the nine fields camera,
date, exposure, aperture, focal_length, iso (texts as `orvo info` shows them, without "f/" and
"mm"), flash (True when it fired), orientation (1 to 8) and comment, and beside them make, width and height
(the JPEG frame's size); None where the file does not say. A JPEG file is read by the summary
reader; a TIFF, PNG, WebP, HEIF or camera RAW file through the EXIF block it holds (none: every
field None). The reader's notices go to standard error.

strict: read by the summary reader's own rules (`orvo info --strict`) instead of as cameras and
phones write (the ISO speed as stored, any fill bytes, any number of sections, IFD0 where the
block says, entries of unknown types skipped).

Raises NotFoundError, NotAFileError or FileError when the file cannot be read, NotAPictureError
when it is no picture whose EXIF data is read, DamagedError when its sections or its EXIF block
are damaged.)doc");
    m.def("tags", &Tags, py::arg("path"), R"doc(
Every EXIF tag of a picture (JPEG, TIFF, PNG, WebP, HEIF or RAW): a list of (group, name, tag,
value) tuples, e.g. ("Photo", "ExposureTime", 0x829a, "1/250 s"). A picture without EXIF data
gives [], and so does a file whose EXIF data cannot be read; a file that cannot be read at all
raises NotFoundError, NotAFileError or FileError.)doc");
}

} // namespace orvo::python
