// Help texts of the module's classes and functions. A function's text begins with its call
// signature, made from the argument list it was registered with, in the form from which the
// interpreter derives __text_signature__: help() and inspect.signature then show what a call
// accepts, with the defaults as they were bound at load.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace zelorv {
namespace py = pybind11;

// Gives the C++ function `f`, registered as `member` of class `owner`, or as a module function
// when `owner` is empty, its signature and text.
void document_function(py::handle f, const char *owner, const char *member);

// The text of class `name`, and the text to create it with: with its constructor `init` (a null
// handle when it has none of its own), that one carries the constructor's signature without self.
std::string class_text(const char *name);
std::string class_doc(const char *name, py::handle init);

// Documents every module function of the table, once the start-up has defined them all.
void document_module_functions(py::module_ &m);

}  // namespace zelorv
