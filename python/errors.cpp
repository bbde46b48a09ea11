/*
 * Turns failures of the C++ code into Python exceptions. RegisterErrors makes one class per row of
 * a table, keeps the class objects in an array indexed by kind, and installs a translator that
 * picks the class of a thrown Failure and raises it with its message and path. The remaining
 * functions choose the kind, from the state of a file on disk, from a code of the imaging kit, or
 * from both. Nothing can be raised before the registration, as the array holds null pointers until
 * then.
 */
#include "errors.h"

#include "binding.h"

#include "image_object/COVImage.h"
#include "image_object/imaging_kit.h"
#include "platform/win32/errors.h"

#include <array>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace orvo::python {

namespace {

struct KindInfo {
    Kind kind;
    const char* name;
    PyObject* builtin; // a built-in exception the class derives from too, or null
    const char* doc;
};

// Filled at import, when the built-in exception objects exist.
std::array<KindInfo, 12> Kinds() {
    return {{
        {Kind::Other, "Error", nullptr,
         "A call of orvo failed; the message is the library's reason. Every orvo exception "
         "derives from it and has .path, the file it is about (None when none)."},
        {Kind::NotFound, "NotFoundError", PyExc_FileNotFoundError, "No file of that name."},
        {Kind::NotAFile, "NotAFileError", PyExc_OSError,
         "A folder, a pipe, a device or a socket: only regular files are read."},
        {Kind::FileError, "FileError", PyExc_OSError,
         "The system refused to read or write the file (permissions, a device error)."},
        {Kind::ReadOnly, "ReadOnlyError", PyExc_PermissionError,
         "The file is marked read-only, may not be written, or has other hard links."},
        {Kind::NotAPicture, "NotAPictureError", nullptr,
         "The file is of no format that the libraries read (for the summary: not a JPEG)."},
        {Kind::Damaged, "DamagedError", nullptr, "The file is damaged or truncated."},
        {Kind::Unsupported, "UnsupportedError", nullptr,
         "A variant of its format that is not read."},
        {Kind::TooLarge, "TooLargeError", nullptr,
         "The picture is beyond the pixel limit or the 32-bit byte count."},
        {Kind::OutOfMemory, "OutOfMemoryError", PyExc_MemoryError,
         "Memory ran out for the picture."},
        {Kind::NotPerfect, "NotPerfectError", nullptr,
         "A lossless turn with perfect=True would trim partial edge blocks."},
        {Kind::Settings, "SettingsError", PyExc_ValueError,
         "An unknown setting, a value not of its key's kind, or a settings file that cannot be "
         "used."},
    }};
}

// Indexed by the value of Kind without a check, so this size and that of Kinds must grow with the
// enum. It is a global because pybind11 takes the translator as a plain function pointer, which
// can capture nothing.
std::array<PyObject*, 12> g_types{};

// Makes the exception object before raising it, so that .path can be set on it. A message byte
// that is not UTF-8 shows as an escape: 0xE9 becomes \xe9.
void Raise(Kind kind, const std::string& message, const std::string& path) {
    PyObject* type = g_types[static_cast<size_t>(kind)];
    // Names are the system's bytes, and reasons quote them: neither need be UTF-8.
    const auto text = py::reinterpret_steal<py::object>(PyUnicode_DecodeUTF8(
        message.data(), static_cast<Py_ssize_t>(message.size()), "backslashreplace"));
    // With a single argument, a class that also derives from OSError takes the text as its message
    // and leaves errno None.
    py::object error = py::reinterpret_borrow<py::object>(type)(text);
    error.attr("path") = path.empty() ? py::object(py::none())
                                      : py::module_::import("os").attr("fsdecode")(py::bytes(path));
    PyErr_SetObject(type, error.ptr());
}

} // namespace

Kind KindOfFile(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a dangling link is not found. ENOTDIR covers a.jpg/b where
    // a.jpg is a file; a folder that may not be searched gives FileError.
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Kind::NotFound : Kind::FileError;
    if (!S_ISREG(st.st_mode))
        return Kind::NotAFile;
    if (::access(path.c_str(), R_OK) != 0)
        return Kind::FileError;
    return Kind::Other;
}

Kind KindOfKitError(uint32_t code) {
    switch (code) {
    case IS3_ERR_OPEN:
    case IS3_ERR_READ:
    case IS3_ERR_WRITE:
        return Kind::FileError;
    case IS3_ERR_UNKNOWN_FORMAT:
        return Kind::NotAPicture;
    case IS3_ERR_BAD_DATA:
        return Kind::Damaged;
    case IS3_ERR_UNSUPPORTED:
        return Kind::Unsupported;
    case IS3_ERR_TOO_LARGE:
        return Kind::TooLarge;
    case IS3_ERR_OUT_OF_MEMORY:
        return Kind::OutOfMemory;
    case IS3_ERR_READ_ONLY:
        return Kind::ReadOnly;
    case IS3_ERR_NOT_A_FILE:
        return Kind::NotAFile;
    case IS3_ERR_NOT_PERFECT:
        return Kind::NotPerfect;
    // Codes without a class of their own: a load reports them as orvo.Error itself, while
    // KindOfSaveFailure makes them FileError.
    default:
        return Kind::Other;
    }
}

Kind KindOfLoadFailure(const std::string& path, const COVFailure& failure) {
    if (const Kind kind = KindOfFile(path); kind != Kind::Other)
        return kind;
    if (failure.KitError == 0)
        return Kind::Damaged;
    const Kind kind = KindOfKitError(failure.KitError);
    // A readable file whose read failed met its end early.
    return kind == Kind::FileError && failure.KitError == IS3_ERR_READ ? Kind::Damaged : kind;
}

Kind KindOfSaveFailure(const COVFailure& failure) {
    const Kind kind = KindOfKitError(failure.KitError);
    return kind == Kind::Other ? Kind::FileError : kind;
}

void RegisterErrors(py::module_& m) {
    const auto kinds = Kinds();
    for (const KindInfo& info : kinds) {
        const std::string qualified = std::string("orvo.") + info.name;
        // Null on the first pass, which derives orvo.Error from Exception. Later rows use it as
        // their base, so Kind::Other must stay the first row of the table.
        PyObject* base = g_types[0];
        py::tuple bases = info.kind == Kind::Other ? py::make_tuple(py::handle(PyExc_Exception))
                          : info.builtin != nullptr
                              ? py::make_tuple(py::handle(base), py::handle(info.builtin))
                              : py::make_tuple(py::handle(base));
        PyObject* type =
            PyErr_NewExceptionWithDoc(qualified.c_str(), info.doc, bases.ptr(), nullptr);
        if (type == nullptr)
            throw py::error_already_set();
        g_types[static_cast<size_t>(info.kind)] = type; // the module keeps it for its lifetime
        m.add_object(info.name, py::handle(type));
    }
    // Runs with the GIL held, after the failed call has unwound. An exception that no handler here
    // matches leaves the lambda and goes on to pybind11's other translators, which is how
    // py::value_error becomes ValueError.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p)
                std::rethrow_exception(p);
        } catch (const Failure& f) {
            Raise(f.kind(), f.what(), f.path());
        } catch (const platform::OutOfMemoryError& e) {
            Raise(Kind::OutOfMemory, e.what(), "");
        } catch (const platform::Error& e) {
            Raise(Kind::Other, e.what(), "");
        }
    });
}

} // namespace orvo::python
