// Registers a curve operation under its member name, with `self` first and then its own
// arguments and defaults.
#pragma once

#include "module/classes.hpp"

namespace zelorv::curve {

template <typename F, typename... Extra>
void method(ClassBuilder &b, const char *name, F f, Extra... extra) {
    b.method(name, py::cpp_function(f, fname(name), py::arg("self"), extra...));
}

}  // namespace zelorv::curve
