#include "curve/samples.hpp"

#include <cmath>

namespace zelorv::curve {

namespace {

template <typename T>
std::vector<double> widened(const py::array &values) {
    const T *p = static_cast<const T *>(values.data());
    return std::vector<double>(p, p + values.size());
}

py::array column_values(py::handle data, const char *name) {
    py::object values = data[py::str(name)];
    if (py::isinstance<py::array>(values)) return values;
    // A table column hands out its array directly, far cheaper than numpy's generic conversion.
    PyObject *held = PyObject_GetAttrString(values.ptr(), "values");
    if (held) return py::array(py::reinterpret_steal<py::object>(held));
    PyErr_Clear();
    return py::array(values);
}

}  // namespace

// One real value per sample: a column of more dimensions would otherwise be read flattened, as
// samples it does not hold. Refused as SciPy's interpolant refuses such times.
py::array column(py::handle data, const char *name) {
    py::array values = column_values(data, name);
    if (values.ndim() != 1)
        throw py::value_error(
            py::str("`{}` must be 1-dimensional: the sample column {} has shape {}")
                .format(py::str(name).attr("lower")(), name, values.attr("shape")));
    // Complex samples would otherwise be read by their real part alone, with only a warning.
    if (values.dtype().kind() == 'c')
        throw py::type_error(
            py::str("the sample column {} holds complex numbers ({}); samples must be real")
                .format(name, values.dtype()));
    return values;
}

std::vector<double> doubles(const py::array &values) {
    // The stored float32 and float64 columns are read in place; anything else is converted.
    const int in_place = py::array::c_style | py::detail::npy_api::NPY_ARRAY_ALIGNED_;
    if ((values.flags() & in_place) == in_place) {
        if (values.dtype().equal(py::dtype::of<float>())) return widened<float>(values);
        if (values.dtype().equal(py::dtype::of<double>())) return widened<double>(values);
    }
    return widened<double>(py::array_t<double, py::array::c_style | py::array::forcecast>(values));
}

numeric::Pchip fit_samples(py::handle self) {
    py::object data = self.attr("getdata")();
    return numeric::Pchip(doubles(column(data, "X")), doubles(column(data, "Y")));
}

double number(py::handle value) {
    const double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

double integral_bound(py::handle value, const char *argument) {
    const double v = number(value);
    if (std::isnan(v)) {
        PyErr_Format(PyExc_ValueError, "%s is NaN: an integral needs a time at each end", argument);
        throw py::error_already_set();
    }
    return v;
}

py::object axis_end(py::handle self, py::object value, const char *column) {
    if (!value.is_none()) return value;
    throw py::type_error(
        py::str("{} is NULL in the database for channel {} of batch {!r} of order "
                "{!r}: the axis has no end")
            .format(column, self.attr("channel_nr"), self.attr("batch_nr"), self.attr("order_nr")));
}

py::object or_attribute(py::handle self, py::object value, const char *name) {
    if (value.is_none() && py::hasattr(self, name)) return self.attr(name);
    return value;
}

}  // namespace zelorv::curve
