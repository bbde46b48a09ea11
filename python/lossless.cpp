// orvo.rotate_lossless: a JPEG file turned in place without decoding, as a viewer shows it.
#include "binding.h"
#include "errors.h"

#include "terminal/terminal_text.h"

#include "image_object/COVImage.h"
#include "image_object/imaging_kit.h"
#include "platform/win32/temp_file.h"

#include <unistd.h>

namespace orvo::python {

namespace {

struct LosslessResult {
    bool turned = false;     // false: it was upright already ("auto")
    int orientation = 0;     // the stored EXIF orientation before (0: none)
    int trimmed_columns = 0; // of the stored picture
    int trimmed_rows = 0;
    int other_names = 0; // hard links that keep the photo as it was
};

COVImage::LosslessTurn TurnArg(const std::string& turn) {
    if (turn == "right")
        return COVImage::LosslessTurn::Right;
    if (turn == "left")
        return COVImage::LosslessTurn::Left;
    if (turn == "auto")
        return COVImage::LosslessTurn::Upright;
    throw py::value_error("the turn is \"right\", \"left\" or \"auto\", not \"" + turn + "\"");
}

// Why a turn was refused, by kind: the file's state, the trim that perfect refuses, else the
// kit's refusal of the picture.
Kind KindOfRefusal(const std::string& path, const COVImage::LosslessTurnResult& r, bool perfect) {
    if (const Kind kind = KindOfFile(path); kind != Kind::Other)
        return kind;
    if (perfect && (r.TrimmedColumns != 0 || r.TrimmedRows != 0))
        return Kind::NotPerfect;
    // The photo the links end at, read-only or not writable.
    if (::access(path.c_str(), W_OK) != 0 ||
        platform::StateOfTarget(path) == platform::TargetState::ReadOnly)
        return Kind::ReadOnly;
    const Kind kind = KindOfKitError(r.KitError);
    // A JPEG file whose coded data the transform cannot read is damaged.
    return kind == Kind::FileError && r.KitError == IS3_ERR_READ ? Kind::Damaged : kind;
}

LosslessResult RotateLossless(const py::object& path, const std::string& turn, bool perfect) {
    const std::string name = PathArg(path);
    const COVImage::LosslessTurn how = TurnArg(turn);
    py::gil_scoped_release unlocked;
    const COVImage::LosslessTurnResult r = COVImage::TurnLossless(Wide(name), how, perfect);
    if (r.Result == COVImage::LosslessTurnResult::Outcome::Refused)
        throw Failure(KindOfRefusal(name, r, perfect), name, Utf8(r.Why));
    return {r.Result == COVImage::LosslessTurnResult::Outcome::Turned,
            static_cast<int>(r.Orientation), static_cast<int>(r.TrimmedColumns),
            static_cast<int>(r.TrimmedRows), static_cast<int>(r.OtherNames)};
}

} // namespace

void RegisterLossless(py::module_& m) {
    py::class_<LosslessResult>(m, "LosslessResult", "What a lossless turn did.")
        .def_readonly("turned", &LosslessResult::turned,
                      "True when the file was turned; False when \"auto\" found it upright.")
        .def_readonly("orientation", &LosslessResult::orientation,
                      "The EXIF orientation stored before the turn (0: none).")
        .def_readonly("trimmed_columns", &LosslessResult::trimmed_columns,
                      "Columns of partial edge blocks trimmed off the stored picture.")
        .def_readonly("trimmed_rows", &LosslessResult::trimmed_rows,
                      "Rows of partial edge blocks trimmed off the stored picture.")
        .def_readonly("other_names", &LosslessResult::other_names,
                      "Other hard links of the photo, which keep it as it was: the turned photo "
                      "is a new file under the name given.")
        .def("__repr__", [](const LosslessResult& r) {
            return "LosslessResult(turned=" + std::string(r.turned ? "True" : "False") +
                   ", orientation=" + std::to_string(r.orientation) +
                   ", trimmed_columns=" + std::to_string(r.trimmed_columns) +
                   ", trimmed_rows=" + std::to_string(r.trimmed_rows) +
                   ", other_names=" + std::to_string(r.other_names) + ")";
        });
    m.def("rotate_lossless", &RotateLossless, py::arg("path"), py::arg("turn"),
          py::arg("perfect") = false, R"doc(
Turns a JPEG file in place without decoding it, as a viewer shows it: "right" or "left" a quarter
turn, "auto" upright by its EXIF orientation; the orientation is 1 afterwards. Partial edge
blocks that the turn moves are trimmed (up to 15 rows or columns; the result says how many), or
with perfect=True the file is left as it was and NotPerfectError raised. The file is replaced
only once the turned copy is complete; the photo's other hard links keep it as it was. Raises
ReadOnlyError for a read-only file, and the reading errors of orvo.open.)doc");
}

} // namespace orvo::python
