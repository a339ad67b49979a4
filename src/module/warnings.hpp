// Silencing one known warning around one call, leaving every other warning to reach the user.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>

namespace zelorv {
namespace py = pybind11;

// Calls `fn` without arguments while warnings of `category` whose message begins with a match of
// the regular expression `message` are ignored; the warning filters are as before afterwards,
// whether `fn` returns or fails.
py::object call_ignoring_warning(const std::function<py::object()> &fn, const char *message,
                                 py::handle category);

}  // namespace zelorv
