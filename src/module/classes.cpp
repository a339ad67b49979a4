/*
 * Builds the module's Python classes from C++ functions. ClassBuilder first collects class
 * attributes in the order they are set and members by name, checking each member against the
 * class's fixed member order. finish() then fills a namespace: the attributes first, then the
 * members in that order, with each property wrapped around its getter. It creates the class with
 * type() and binds it on the module. Every member must be registered before finish().
 */
#include "module/classes.hpp"

#include <stdexcept>

#include "module/docs.hpp"

namespace zelorv {

ClassBuilder::ClassBuilder(py::module_ m, std::string name, std::vector<std::string> member_order)
    : module_(std::move(m)), name_(std::move(name)), order_(std::move(member_order)) {}

py::object ClassBuilder::attr(const char *name, py::object value) {
    attrs_.emplace_back(name, value);
    return value;
}

py::object ClassBuilder::get(const char *name) const {
    // Searched from the newest entry, so an attribute set twice reads back its later value.
    for (auto it = attrs_.rbegin(); it != attrs_.rend(); ++it)
        if (it->first == name) return it->second;
    return module_.attr(name);
}

void ClassBuilder::add_member(const char *name, py::object member) {
    bool known = false;
    // A name missing from the member order is a logic_error; registering a name again replaces the
    // earlier member.
    for (const auto &n : order_) known = known || n == name;
    if (!known) throw std::logic_error(name_ + " has no member named " + name);
    members_[name] = std::move(member);
}

void ClassBuilder::method(const char *name, py::cpp_function f) {
    document_function(f);
    add_member(name, instance_method(std::move(f)));
}

void ClassBuilder::classmethod(const char *name, py::cpp_function f) {
    document_function(f);
    // PyClassMethod_New returns a new reference, so it is stolen rather than borrowed.
    add_member(name, py::reinterpret_steal<py::object>(PyClassMethod_New(f.ptr())));
}

void ClassBuilder::staticmethod(const char *name, py::cpp_function f) {
    document_function(f);
    add_member(name, py::reinterpret_steal<py::object>(PyStaticMethod_New(f.ptr())));
}

void ClassBuilder::property(const char *name, const char *getter) {
    properties_[name] = getter;
    // None holds the property's place in the member order until finish() puts a property over the
    // getter there.
    add_member(name, py::none());
}

py::object ClassBuilder::finish(py::tuple bases) {
    py::dict ns;
    ns["__module__"] = "zelorv";
    ns["__qualname__"] = name_;
    // Attributes go in first, so a member of the same name overwrites the attribute in the
    // namespace.
    for (const auto &[name, value] : attrs_) ns[name.c_str()] = value;
    for (const auto &name : order_) {
        auto it = members_.find(name);
        if (it == members_.end()) continue;
        auto prop = properties_.find(name);
        if (prop != properties_.end()) {
            // The getter must be a registered member, or finish() throws a logic_error.
            auto getter = members_.find(prop->second);
            if (getter == members_.end())
                throw std::logic_error(name_ + "." + name + " needs its getter " + prop->second);
            ns[name.c_str()] = py::module_::import("builtins").attr("property")(getter->second);
        } else {
            ns[name.c_str()] = it->second;
        }
    }
    // The interpreter keeps the text a class is made with as the source of its signature; the
    // class's __doc__ is set to None afterwards, so it carries no documentation text.
    auto init = members_.find("__init__");
    if (init != members_.end())
        ns["__doc__"] = class_doc(name_.c_str(), PyInstanceMethod_GET_FUNCTION(init->second.ptr()));
    py::object type =
        py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject *>(&PyType_Type));
    py::object cls = type(name_, bases, ns);
    cls.attr("__doc__") = py::none();
    module_.attr(name_.c_str()) = cls;
    return cls;
}

py::object instance_method(py::cpp_function f) {
    return py::reinterpret_steal<py::object>(PyInstanceMethod_New(f.ptr()));
}

py::name fname(const char *member) {
    std::string n = member;
    if (n == "__init__") return py::name("init");
    return py::name(member);
}

}  // namespace zelorv
