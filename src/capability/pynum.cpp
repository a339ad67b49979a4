/*
 * Converts script values to a double or a contiguous float64 array, failing with the Python error
 * the conversion raises.
 */
#include "capability/pynum.hpp"

namespace zelorv::capability {

double real(py::handle value) {
    const double v = PyFloat_AsDouble(value.ptr());
    // -1.0 is also a real result, so only a pending Python error marks failure.
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

FloatArray as_float_array(py::handle values) {
    return FloatArray(py::reinterpret_borrow<py::object>(values));
}

}  // namespace zelorv::capability
