// EO: proposed monitoring limits for the values of one EO, and their Cp and Cpk. The statistics
// are computed in the numeric core; this file resolves the arguments and attributes around them.
#include <pybind11/numpy.h>

#include <cmath>
#include <string>

#include "capability/capability.hpp"
#include "capability/pynum.hpp"
#include "module/pyutil.hpp"
#include "numeric/eostats.hpp"

namespace zelorv::capability {

namespace {

bool is_true(py::handle value) {
    int truth = PyObject_IsTrue(value.ptr());
    if (truth < 0) throw py::error_already_set();
    return truth != 0;
}

// An argument left as None stands for the instance's attribute of the same name.
py::object given_or(py::object value, py::handle self, const char *name) {
    return value.is_none() ? self.attr(name) : value;
}

// The values as numpy's mean and standard deviation take them: a masked array without its masked
// values. Plain numbers go to the numeric core, and so do no values at all, whatever their type
// (an empty table column holds objects), so that they fail as having no values; anything else
// (texts, bytes, date-times, complex numbers, objects) is handed to numpy itself, so that what it
// refuses fails with its own error and what it accepts must still give real numbers.
struct Series {
    numeric::EoMoments moments;
    std::size_t count;
};

// One value per cycle: a table of several columns would otherwise be pooled into one series, and
// limits proposed for values of different EOs together. A single column is that series itself.
void check_one_series(py::handle values) {
    py::tuple shape = values.attr("shape");
    for (std::size_t axis = 1; axis < shape.size(); ++axis)
        if (shape[axis].cast<py::ssize_t>() != 1)
            throw py::value_error(
                py::str("`data` must be 1-dimensional or one column: the EO values have shape {}")
                    .format(shape));
}

Series series(py::handle self) {
    py::object data = self.attr("data");
    if (data.is_none()) throw py::attribute_error("EO has no data yet: call it with the values");
    py::object np = modattr("np");
    py::object values = np.attr("asanyarray")(data);
    check_one_series(values);
    if (py::isinstance(values, np.attr("ma").attr("MaskedArray")))
        values = values.attr("compressed")();
    const auto count = values.attr("size").cast<std::size_t>();
    const std::string kind = py::str(values.attr("dtype").attr("kind"));
    // numpy averages complex numbers, but they have no order for limits to lie in.
    if (kind == "c") throw py::type_error("EO: complex values give no limits");
    if (count > 0 && kind.find_first_of("biuf") == std::string::npos) {
        py::object mean = values.attr("mean")(), sd = values.attr("std")();
        return {{real(mean), real(sd)}, count};
    }
    // Counted in the numbers themselves: looking up the values' attributes above runs a
    // subclass's own code, which may have resized them since `size` was read.
    auto floats = as_float_array(values);
    const auto taken = static_cast<std::size_t>(floats.size());
    return {numeric::eo_moments(floats.data(), taken), taken};
}

numeric::EoMoments moments(py::handle self) { return series(self).moments; }

// A limit that is no finite number has no whole number to round to; the error is round()'s kind
// (ValueError for NaN, OverflowError for an infinity) and says where the limit came from.
void check_finite(const numeric::EoLimits &limits, const Series &s) {
    if (std::isfinite(limits.lower) && std::isfinite(limits.upper)) return;
    const bool nan = std::isnan(limits.lower) || std::isnan(limits.upper);
    std::string why;
    if (s.count == 0)
        why = "there are no values to take a mean of";
    else if (std::isnan(s.moments.mean))
        why = "the values hold NaN";
    else if (!std::isfinite(s.moments.mean) || !std::isfinite(s.moments.sd))
        why = "the values hold an infinite value";
    else
        why = "tolerance, sigma or ma is not a finite number";
    const std::string message = "EO: no whole-number limits: " + why;
    if (nan) throw py::value_error(message);
    PyErr_SetString(PyExc_OverflowError, message.c_str());
    throw py::error_already_set();
}

py::object whole(double value) {
    PyObject *number = PyLong_FromDouble(value);
    if (!number) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(number);
}

void init(py::object self, py::object tolerance, py::object sigma, py::object ma) {
    self.attr("data") = py::none();
    // Any false value, 0 included, means the class default here, unlike the other operations.
    self.attr("tolerance") = is_true(tolerance) ? tolerance : self.attr("TOLERANCE");
    self.attr("sigma") = is_true(sigma) ? sigma : self.attr("SIGMA");
    self.attr("ma") = is_true(ma) ? ma : self.attr("MA");
}

py::object call(py::object self, py::object data) {
    self.attr("data") = data;
    py::tuple limits = unpack(self.attr("getlimit")(), 2);
    self.attr("ya") = limits[0];
    self.attr("yb") = limits[1];
    return self;
}

// The settings and limits are resolved first and taken as numbers only once the values have
// given their mean and deviation, so an EO without values fails for that, whatever it was given.
py::tuple getlimit(py::object self, py::object tolerance, py::object sigma, py::object ma) {
    tolerance = given_or(tolerance, self, "tolerance");
    sigma = given_or(sigma, self, "sigma");
    ma = given_or(ma, self, "ma");
    const Series values = series(self);
    const auto &m = values.moments;
    const auto limits = numeric::eo_limits(m.mean, m.sd, real(tolerance), real(sigma), real(ma));
    check_finite(limits, values);
    return py::make_tuple(whole(limits.lower), whole(limits.upper));
}

py::float_ getcpk(py::object self, py::object ya, py::object yb) {
    ya = given_or(ya, self, "ya");
    yb = given_or(yb, self, "yb");
    const auto m = moments(self);
    return py::float_(numeric::eo_cpk(m.mean, m.sd, real(ya), real(yb)));
}

py::float_ getcp(py::object self, py::object ya, py::object yb) {
    ya = given_or(ya, self, "ya");
    yb = given_or(yb, self, "yb");
    const double sd = moments(self).sd;
    return py::float_(numeric::eo_cp(sd, real(ya), real(yb)));
}

// The derived figures work on whatever the attributes hold, so limits a script assigns keep
// their own kind of number.
// The operands are read one statement after the other, left to right as in the formula, so that
// an EO without limits names the first one missing, whatever order the compiler picks.
py::object getabstolerance(py::object self) {
    py::object yb = self.attr("yb");
    py::object ya = self.attr("ya");
    return (yb - ya) / py::int_(2);
}

py::object getcenter(py::object self) {
    py::object ya = self.attr("ya");
    py::object yb = self.attr("yb");
    return (ya + yb) / py::int_(2);
}

py::object getcl(py::object self) {
    py::object center = self.attr("center");
    py::object ma = self.attr("ma");
    return center - ma;
}

py::object getk(py::object self) { return self.attr("ma") / self.attr("abstolerance"); }

}  // namespace

void register_eo(ClassBuilder &eo) {
    const auto none = py::none();
    eo.method("__init__", py::cpp_function(&init, fname("__init__"), py::arg("self"),
                                           py::arg("tolerance") = none, py::arg("sigma") = none,
                                           py::arg("ma") = none));
    eo.method("__call__",
              py::cpp_function(&call, fname("__call__"), py::arg("self"), py::arg("data")));
    eo.method("getlimit", py::cpp_function(&getlimit, fname("getlimit"), py::arg("self"),
                                           py::arg("tolerance") = none, py::arg("sigma") = none,
                                           py::arg("ma") = none));
    eo.method("getcpk", py::cpp_function(&getcpk, fname("getcpk"), py::arg("self"),
                                         py::arg("ya") = none, py::arg("yb") = none));
    eo.method("getcp", py::cpp_function(&getcp, fname("getcp"), py::arg("self"),
                                        py::arg("ya") = none, py::arg("yb") = none));
    eo.method("getabstolerance",
              py::cpp_function(&getabstolerance, fname("getabstolerance"), py::arg("self")));
    eo.method("getcenter", py::cpp_function(&getcenter, fname("getcenter"), py::arg("self")));
    eo.method("getcl", py::cpp_function(&getcl, fname("getcl"), py::arg("self")));
    eo.property("abstolerance", "getabstolerance");
    eo.property("center", "getcenter");
    eo.method("getk", py::cpp_function(&getk, fname("getk"), py::arg("self")));
}

}  // namespace zelorv::capability
