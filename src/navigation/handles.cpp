// RuvoOrder, RuvoBatch and RuvoCycle: a production order, batch or cycle named by its numbers.
// Calling a handle steps sideways to another one under the same parent.
#include "module/pyutil.hpp"
#include "navigation/identity.hpp"
#include "navigation/navigation.hpp"

namespace zelorv::navigation {

void set_identity(py::object self, py::object orv, py::object order_nr, py::handle batch_nr,
                  py::handle cycle_nr) {
    // Both are read before anything is stored: a store without them leaves no half-made handle.
    py::object con = orv.attr("con");
    py::object cur = orv.attr("cur");
    self.attr("orv") = orv;
    self.attr("con") = con;
    self.attr("cur") = cur;
    self.attr("order_nr") = order_nr;
    if (batch_nr) self.attr("batch_nr") = py::str(py::reinterpret_borrow<py::object>(batch_nr));
    if (cycle_nr) self.attr("cycle_nr") = cycle_nr;
    self.attr("po_id") = self.attr("getpoid")();
    if (batch_nr) self.attr("batch_id") = self.attr("getbatchid")();
    if (cycle_nr) self.attr("cycle_id") = self.attr("getcycleid")();
}

namespace {

// Calling a handle with one number: the navigation of that level with it.
void add_call(ClassBuilder &cls, const char *navigation, const char *argument) {
    std::string nav = navigation;
    cls.method("__call__",
               py::cpp_function([nav](py::object self,
                                      py::object number) { return self.attr(nav.c_str())(number); },
                                fname("__call__"), py::arg("self"), py::arg(argument)));
}

// A batch's cycle at one end of its cycle list, in the order the database returns the cycles.
py::object cycle_at(py::object self, int position) {
    py::object nrs = self.attr("getcyclenrs")();
    return self.attr("cycle")(nrs.attr("iloc")[py::int_(position)]);
}

}  // namespace

void register_order(ClassBuilder &order) {
    order.method(
        "__init__",
        py::cpp_function([](py::object self, py::object orv,
                            py::object order_nr) { set_identity(self, orv, order_nr); },
                         fname("__init__"), py::arg("self"), py::arg("orv"), py::arg("order_nr")));
    add_call(order, "order", "order_nr");
}

void register_batch(ClassBuilder &batch) {
    batch.method(
        "__init__",
        py::cpp_function([](py::object self, py::object orv, py::object order_nr,
                            py::object batch_nr) { set_identity(self, orv, order_nr, batch_nr); },
                         fname("__init__"), py::arg("self"), py::arg("orv"), py::arg("order_nr"),
                         py::arg("batch_nr")));
    add_call(batch, "batch", "batch_nr");
    batch.method("firstcycle", py::cpp_function([](py::object self) { return cycle_at(self, 0); },
                                                fname("firstcycle"), py::arg("self")));
    batch.method("lastcycle", py::cpp_function([](py::object self) { return cycle_at(self, -1); },
                                               fname("lastcycle"), py::arg("self")));
}

void register_cycle(ClassBuilder &cycle) {
    cycle.method("__init__", py::cpp_function(
                                 [](py::object self, py::object orv, py::object order_nr,
                                    py::object batch_nr, py::object cycle_nr) {
                                     set_identity(self, orv, order_nr, batch_nr, cycle_nr);
                                 },
                                 fname("__init__"), py::arg("self"), py::arg("orv"),
                                 py::arg("order_nr"), py::arg("batch_nr"), py::arg("cycle_nr")));
    add_call(cycle, "cycle", "cycle_nr");
    cycle.method("firstcurve",
                 py::cpp_function([](py::object self) { return self.attr("curve")(); },
                                  fname("firstcurve"), py::arg("self")));
}

}  // namespace zelorv::navigation
