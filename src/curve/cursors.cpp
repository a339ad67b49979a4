// The time and level cursors and intervals of a curve: attributes that the analysis operations
// fall back to when their time or level is omitted. Values are kept exactly as given.
#include "curve/binding.hpp"
#include "curve/curve.hpp"
#include "module/pyutil.hpp"

namespace zelorv::curve {

namespace {

void setcursorx(py::object self, py::object x0) { self.attr("x0") = x0; }
void setcursory(py::object self, py::object y0) { self.attr("y0") = y0; }

void setintervalx(py::object self, py::object x1, py::object x2) {
    self.attr("x1") = x1;
    self.attr("x2") = x2;
}

void setintervaly(py::object self, py::object y1, py::object y2) {
    self.attr("y1") = y1;
    self.attr("y2") = y2;
}

py::object getcursorx(py::object self) { return self.attr("x0"); }
py::object getcursory(py::object self) { return self.attr("y0"); }

py::object getintervalx(py::object self) {
    py::object x1 = self.attr("x1");
    return py::make_tuple(x1, self.attr("x2"));
}

py::object getintervaly(py::object self) {
    py::object y1 = self.attr("y1");
    return py::make_tuple(y1, self.attr("y2"));
}

// The whole triple is fetched and checked before anything is set, so a failure changes nothing.
void setcursorbyeo(py::object self) {
    py::tuple t = unpack(self.attr("getcursorbyeo")(), 3);
    self.attr("setcursorx")(t[0]);
    self.attr("setintervalx")(t[1], t[2]);
}

// The arguments select a cycle (or a curve of it) through the store's call routing; the reference
// is that cycle's curve on this curve's channel.
py::object setreference(py::object self, py::args args) {
    py::object orv = self.attr("orv");
    py::object handle = orv(*args);
    py::object reference = handle.attr("curve")(self.attr("channel_nr"));
    self.attr("reference") = reference;
    return reference;
}

}  // namespace

void register_cursors(ClassBuilder &b) {
    method(b, "setreference", &setreference);
    method(b, "setcursorbyeo", &setcursorbyeo);
    method(b, "setintervalx", &setintervalx, py::arg("x1"), py::arg("x2"));
    method(b, "setintervaly", &setintervaly, py::arg("y1"), py::arg("y2"));
    method(b, "setcursorx", &setcursorx, py::arg("x0"));
    method(b, "setcursory", &setcursory, py::arg("y0"));
    method(b, "getcursorx", &getcursorx);
    method(b, "getcursory", &getcursory);
    method(b, "getintervalx", &getintervalx);
    method(b, "getintervaly", &getintervaly);
}

}  // namespace zelorv::curve
