// What the parts of the Python module share: each part registers its calls on the module, and
// takes file names as Python gives them.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace orvo::python {

namespace py = pybind11;

// A path argument (str, bytes or os.PathLike) as the system's bytes of the name; raises
// TypeError for anything else.
std::string PathArg(const py::handle& path);

void RegisterErrors(py::module_& m);
void RegisterSummary(py::module_& m);
void RegisterSettings(py::module_& m);
void RegisterImage(py::module_& m);
void RegisterThumbnail(py::module_& m);
void RegisterLossless(py::module_& m);
void RegisterBatch(py::module_& m);

} // namespace orvo::python
