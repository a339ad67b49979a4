// RuvoZEL, the base of every handle: its lookups and navigations hand the handle's own numbers to
// its store. Each reads the attributes its level needs before it asks anything, so an operation
// called on too early a level fails with AttributeError and leaves the database alone.
#include <string>
#include <vector>

#include "module/pyutil.hpp"
#include "navigation/navigation.hpp"

namespace zelorv::navigation {

namespace {

// The store operation `name`, called with the handle's attributes `fields`; the operation's own
// values go after them, or before them when extra_first (the job of getjobpath).
struct Delegation {
    std::string name;
    std::vector<std::string> fields;
};

py::object delegate(py::object self, const Delegation &d, py::tuple extra, bool extra_first) {
    py::object orv = self.attr("orv");
    py::list args;
    if (extra_first)
        for (auto value : extra) args.append(value);
    for (const auto &field : d.fields) args.append(self.attr(field.c_str()));
    if (!extra_first)
        for (auto value : extra) args.append(value);
    return orv.attr(d.name.c_str())(*args);
}

const std::vector<std::string> kOrder = {"order_nr"};
const std::vector<std::string> kBatch = {"order_nr", "batch_nr"};
const std::vector<std::string> kCycle = {"order_nr", "batch_nr", "cycle_nr"};
const std::vector<std::string> kCurve = {"order_nr", "batch_nr", "cycle_nr", "channel_nr"};

// An operation without arguments of its own.
void add_lookup(ClassBuilder &zel, const char *name, const std::vector<std::string> &fields) {
    Delegation d{name, fields};
    zel.method(name, py::cpp_function(
                         [d](py::object self) { return delegate(self, d, py::tuple(), false); },
                         fname(name), py::arg("self")));
}

// A navigation with one number of its own, which goes after the handle's numbers; Arg is
// py::arg, or py::arg_v when the number has a default.
template <typename Arg>
void add_navigation(ClassBuilder &zel, const char *name, const std::vector<std::string> &fields,
                    Arg argument) {
    Delegation d{name, fields};
    zel.method(name, py::cpp_function(
                         [d](py::object self, py::object number) {
                             return delegate(self, d, py::make_tuple(number), false);
                         },
                         fname(name), py::arg("self"), argument));
}

}  // namespace

void register_zel(ClassBuilder &zel) {
    add_lookup(zel, "getpoid", kOrder);
    add_lookup(zel, "getbatchid", kBatch);
    add_lookup(zel, "getcycleid", kCycle);
    add_lookup(zel, "getcurveid", kCurve);
    add_lookup(zel, "getcurvedata", kCurve);
    add_navigation(zel, "order", {}, py::arg("order_nr"));
    add_navigation(zel, "batch", kOrder, py::arg("batch_nr"));
    add_navigation(zel, "cycle", kBatch, py::arg("cycle_nr"));
    add_navigation(zel, "curve", kCycle, py::arg("channel_nr") = py::none());
    add_lookup(zel, "getjobname", kCurve);
    Delegation jobpath{"getjobpath", kCurve};
    zel.method("getjobpath", py::cpp_function(
                                 [jobpath](py::object self, py::object job) {
                                     return delegate(self, jobpath, py::make_tuple(job), true);
                                 },
                                 fname("getjobpath"), py::arg("self"), py::arg("job")));
    add_lookup(zel, "getcursorbyeo", kBatch);
}

}  // namespace zelorv::navigation
