// The PCHIP interpolant of a curve and what is derived from it: values at times, integrals,
// averages, and the times at which the fitted curve crosses a level.
//
// Values, integrals and averages come from the native interpolant, built afresh from the samples
// at every call (a change of `data` shows at the next call). fit() and fitbyht() hand out SciPy's
// interpolant because the caller receives it, and crossing times come from its roots().
#include <pybind11/numpy.h>

#include "curve/binding.hpp"
#include "curve/curve.hpp"
#include "curve/records.hpp"
#include "curve/samples.hpp"
#include "module/pyutil.hpp"

namespace zelorv::curve {

namespace {

py::handle vt_record, integral_record, average_record;

py::object fit(py::object self) {
    py::object data = self.attr("getdata")();
    return modattr("interpolate").attr("pchip")(data["X"], data["Y"]);
}

// The level is taken off the samples before fitting; PCHIP slopes do not move with a constant,
// so the zeros are where fit() equals the level.
py::object fitbyht(py::object self, py::object ht) {
    py::object data = self.attr("getdata")();
    py::object y = data["Y"];
    return modattr("interpolate").attr("pchip")(data["X"], y - ht);
}

py::object getroots(py::object self) { return self.attr("fit")().attr("roots")(); }

py::object getrootsbyht(py::object self, py::object ht) {
    return self.attr("fitbyht")(ht).attr("roots")();
}

// An array of values of the shape of x: zero-dimensional for one time. None is no time (numpy
// alone would turn it into NaN and hide an omitted cursor).
py::object getyvalue(py::object self, py::object x) {
    const numeric::Pchip p = fit_samples(self);
    if (x.is_none()) number(x);  // raises the TypeError of a missing time
    using Times = py::array_t<double, py::array::c_style | py::array::forcecast>;
    Times t(modattr("np").attr("asarray")(x));
    std::vector<py::ssize_t> shape(t.shape(), t.shape() + t.ndim());
    py::array_t<double> out(shape);
    double *o = out.mutable_data();
    for (py::ssize_t i = 0; i < t.size(); ++i) o[i] = p(t.data()[i]);
    return std::move(out);
}

py::object getxvalue(py::object self, py::object y, py::object idx) {
    return self.attr("fitbyht")(y).attr("roots")()[idx];
}

py::object getintegral(py::object self, py::object x1, py::object x2) {
    x1 = or_attribute(self, x1, "x1");
    x2 = or_attribute(self, x2, "x2");
    const numeric::Pchip p = fit_samples(self);
    return make_record(
        integral_record,
        py::make_tuple(p.integrate(integral_bound(x1, "x1"), integral_bound(x2, "x2")), x1, x2));
}

// Equal bounds give NaN (0 / 0), not an error.
py::object getaverage(py::object self, py::object x1, py::object x2) {
    x1 = or_attribute(self, x1, "x1");
    x2 = or_attribute(self, x2, "x2");
    const numeric::Pchip p = fit_samples(self);
    const double a = integral_bound(x1, "x1"), b = integral_bound(x2, "x2");
    return make_record(average_record, py::make_tuple(p.integrate(a, b) / (b - a), x1, x2));
}

py::object getvt(py::object self, py::object x) {
    x = or_attribute(self, x, "x0");
    py::object value = self.attr("getyvalue")(x).attr("item")(0);
    return make_record(vt_record, py::make_tuple(value, x));
}

py::object getht(py::object self, py::object y, py::object idx) {
    y = or_attribute(self, y, "y0");
    return self.attr("getxvalue")(y, idx);
}

py::object getht1(py::object self, py::object y) { return self.attr("getht")(y, 0); }
py::object getht2(py::object self, py::object y) { return self.attr("getht")(y, 1); }

// Both crossings are found before anything is computed from them or set.
py::object getht0(py::object self, py::object y) {
    py::object x1 = self.attr("getht1")(y);
    py::object x2 = self.attr("getht2")(y);
    return x2 - x1;
}

py::object getintervalbyht(py::object self, py::object y) {
    py::object x1 = self.attr("getht1")(y);
    py::object x2 = self.attr("getht2")(y);
    return py::make_tuple(x1, x2);
}

void setintervalbyht(py::object self, py::object y) {
    py::object x1 = self.attr("getht1")(y);
    py::object x2 = self.attr("getht2")(y);
    self.attr("setintervalx")(x1, x2);
}

}  // namespace

void register_pchip(ClassBuilder &b) {
    vt_record = record_type("VtRecord", "Vt x");
    integral_record = record_type("IntegralRecord", "Integral x1 x2");
    average_record = record_type("AverageRecord", "Average x1 x2");
    const py::none none;
    method(b, "fit", &fit);
    method(b, "fitbyht", &fitbyht, py::arg("ht") = 0);
    method(b, "getroots", &getroots);
    method(b, "getrootsbyht", &getrootsbyht, py::arg("ht") = 0);
    method(b, "getyvalue", &getyvalue, py::arg("x"));
    method(b, "getxvalue", &getxvalue, py::arg("y"), py::arg("idx") = 0);
    method(b, "getintegral", &getintegral, py::arg("x1") = none, py::arg("x2") = none);
    method(b, "getaverage", &getaverage, py::arg("x1") = none, py::arg("x2") = none);
    method(b, "getvt", &getvt, py::arg("x") = none);
    method(b, "getht", &getht, py::arg("y") = none, py::arg("idx") = 0);
    method(b, "getht1", &getht1, py::arg("y") = none);
    method(b, "getht2", &getht2, py::arg("y") = none);
    method(b, "getht0", &getht0, py::arg("y") = none);
    method(b, "getintervalbyht", &getintervalbyht, py::arg("y") = none);
    method(b, "setintervalbyht", &setintervalbyht, py::arg("y") = none);
}

}  // namespace zelorv::curve
