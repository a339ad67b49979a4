#include "curve/samples.hpp"

#include <pybind11/numpy.h>

namespace zelorv::curve {

std::vector<double> column(py::handle data, const char *name) {
    py::array_t<double, py::array::c_style | py::array::forcecast> values(data[py::str(name)]);
    return std::vector<double>(values.data(), values.data() + values.size());
}

numeric::Pchip fit_samples(py::handle self) {
    py::object data = self.attr("getdata")();
    return numeric::Pchip(column(data, "X"), column(data, "Y"));
}

double number(py::handle value) {
    const double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

py::object or_attribute(py::handle self, py::object value, const char *name) {
    if (value.is_none() && py::hasattr(self, name)) return self.attr(name);
    return value;
}

}  // namespace zelorv::curve
