// Numbers and arrays handed in from scripts, converted the way Python itself converts them.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace zelorv::capability {
namespace py = pybind11;

using FloatArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A real number from any object that Python accepts as one (TypeError otherwise).
double real(py::handle value);

// The values of any array-like (list, array, table column) as contiguous float64.
FloatArray as_float_array(py::handle values);

}  // namespace zelorv::capability
