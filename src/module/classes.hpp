// Classes of the module are ordinary Python classes, made with type() from C++ functions, so that
// scripts and subclasses see the object model they expect: attributes that exist only once set,
// members found by name at run time, several bases resolved in order.
#pragma once

#include <pybind11/pybind11.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zelorv {
namespace py = pybind11;

// Collects the class attributes and members of one class, then creates it. Attributes keep the
// order in which they are set; members are laid out in the class's fixed member order, whichever
// source file registers them, so each area can add its functions without knowing the others.
class ClassBuilder {
  public:
    ClassBuilder(py::module_ m, std::string name, std::vector<std::string> member_order);

    // A class attribute, set now; later attributes may read it back with get().
    py::object attr(const char *name, py::object value);
    // An attribute already collected for this class, else the module attribute of that name.
    py::object get(const char *name) const;

    void method(const char *name, py::cpp_function f);
    void classmethod(const char *name, py::cpp_function f);
    void staticmethod(const char *name, py::cpp_function f);
    // A read-only property over the member `getter`, which must be registered too.
    void property(const char *name, const char *getter);

    // Creates the class with the given bases and binds it as a module attribute.
    py::object finish(py::tuple bases = py::tuple());

  private:
    void add_member(const char *name, py::object member);

    py::module_ module_;
    std::string name_;
    std::vector<std::string> order_;
    std::vector<std::pair<std::string, py::object>> attrs_;
    std::map<std::string, py::object> members_;
    std::map<std::string, std::string> properties_;
};

// A C++ function as an ordinary method, bound to the instance through which it is read; for the
// small helper types that are no module class.
py::object instance_method(py::cpp_function f);

// The name a C++ function carries: pybind11 takes a function named "__init__" for a constructor
// of its own classes, which ours are not.
py::name fname(const char *member);

}  // namespace zelorv
