// Call signatures of the module's classes and functions, made from the argument list each was
// registered with, in the form from which the interpreter derives __text_signature__: help() and
// inspect.signature then show what a call accepts, with the defaults as they were bound at load.
// The functions and classes carry no documentation text beside them.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace zelorv {
namespace py = pybind11;

// Gives the C++ function `f` its call signature, and no text beside it: __doc__ stays None.
void document_function(py::handle f);

// The text a class with the constructor `init` is made with: that constructor's signature without
// self, from which the interpreter derives the class's own. The class's __doc__ is None.
std::string class_doc(const char *name, py::handle init);

// Gives every module function its signature, once the start-up has defined them all.
void document_module_functions(py::module_ &m);

}  // namespace zelorv
