#include "module/warnings.hpp"

namespace zelorv {

py::object call_ignoring_warning(const std::function<py::object()> &fn, const char *message,
                                 py::handle category) {
    // Kept for the life of the process: no Python object may be released after finalisation.
    static PyObject *warnings_mod = py::module_::import("warnings").release().ptr();
    py::handle warnings(warnings_mod);
    py::object guard = warnings.attr("catch_warnings")();
    guard.attr("__enter__")();
    py::object result;
    try {
        warnings.attr("filterwarnings")("ignore", py::arg("message") = message,
                                        py::arg("category") = category);
        result = fn();
    } catch (...) {
        guard.attr("__exit__")(py::none(), py::none(), py::none());
        throw;
    }
    guard.attr("__exit__")(py::none(), py::none(), py::none());
    return result;
}

}  // namespace zelorv
