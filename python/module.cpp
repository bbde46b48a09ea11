// The Python module `orvo`: the EXIF summary and tag list, the image object with a view of its
// pixels, the tool's thumbnail road, lossless turns and the settings store.
#include "binding.h"

#include <pybind11/pybind11.h>

#include <dlfcn.h>

namespace orvo::python {

std::string PathArg(const py::handle& path) {
    return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
}

// The folder of the package's Python parts (orvo.cluster): "orvo" beside the module's file.
py::list PackagePath() {
    py::list path;
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&PackagePath), &info) != 0 && info.dli_fname != nullptr)
        path.append(py::module_::import("os.path").attr("join")(
            py::module_::import("os.path").attr("dirname")(info.dli_fname), "orvo"));
    return path;
}

} // namespace orvo::python

PYBIND11_MODULE(orvo, m) {
    namespace op = orvo::python;
    m.doc() = "Photos from Python: the EXIF summary and tags, the image object with a numpy view "
              "of its pixels, thumbnails, lossless JPEG turns and the RAW settings.\n\n"
              "Every call that reads or writes a file or works on pixels releases the GIL; a "
              "failure raises an orvo.Error subclass of its kind, with the library's reason.";
    op::RegisterErrors(m);
    op::RegisterSettings(m);
    op::RegisterSummary(m);
    op::RegisterImage(m);
    op::RegisterThumbnail(m);
    op::RegisterLossless(m);
    op::RegisterBatch(m);
    // A module with a path is a package: import orvo.cluster finds its folder.
    m.attr("__path__") = op::PackagePath();
}
