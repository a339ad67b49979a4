#include "module/warnings.hpp"

namespace zelorv {

py::object call_ignoring_warning(py::handle fn, const char *message, py::handle category) {
    py::object warnings = py::module_::import("warnings");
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
