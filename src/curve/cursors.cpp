// The time and level cursors and intervals of a curve: attributes that the analysis operations
// fall back to when their time or level is omitted. Values are kept exactly as given.
#include <string>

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

// The values of a call, each with the name of its type, since a numpy integer shows as a plain one.
std::string described(py::args args) {
    std::string text;
    for (py::handle value : args) {
        if (!text.empty()) text += ", ";
        text += std::string(py::repr(value)) + " (" +
                std::string(py::str(py::type::handle_of(value).attr("__name__"))) + ")";
    }
    return text.empty() ? "no value" : text;
}

// The arguments select a cycle (or a curve of it) through the store's call routing; the reference
// is that cycle's curve on this curve's channel. Values that select nothing route back to the store
// itself, whose own curve factory would refuse the call with a list of its signatures; the caller
// is told instead how a reference is chosen. draw_all, pdf_draw and pdf_drawng hand their `ref` on
// as the single value.
py::object setreference(py::object self, py::args args) {
    py::object orv = self.attr("orv");
    py::object handle = orv(*args);
    if (handle.is(orv))
        throw py::type_error(
            "ref must be a built-in integer CycleID (setreference also takes an "
            "order number, batch number and cycle number); got " +
            described(args));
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
