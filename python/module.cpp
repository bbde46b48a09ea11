// orvo._orvo, the extension module of the Python package `orvo`: the EXIF summary and tag list,
// the image object with a view of its pixels, the tool's thumbnail road, lossless turns and the
// settings store.
#include "binding.h"

#include <pybind11/pybind11.h>

namespace orvo::python {

std::string PathArg(const py::handle& path) {
    return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
}

} // namespace orvo::python

PYBIND11_MODULE(_orvo, m) {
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
}
