// What the analysis operations of a curve read from its samples (the `data` table, columns X
// and Y), and how they turn call arguments into numbers.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <vector>

#include "numeric/pchip.hpp"

namespace zelorv::curve {
namespace py = pybind11;

// The column `name` of a sample table as an array in its stored number type.
py::array column(py::handle data, const char *name);

// The values of a column as float64, whatever number type they are stored in.
std::vector<double> doubles(const py::array &values);

// The interpolant through the curve's samples, read afresh through self.getdata(); ValueError
// for samples it cannot be built from.
numeric::Pchip fit_samples(py::handle self);

// A time or level as a float: TypeError for None, a text or another non-number.
double number(py::handle value);

// A bound of an integral as a float, as `number` takes it; ValueError naming `argument` for NaN,
// which has no place on the time axis for an integral to run from or to.
double integral_bound(py::handle value, const char *argument);

// The end of an axis as the database gives it (`column` XRange of the batch, Range of the
// channel); TypeError naming the column and the curve's channel when the row holds NULL there, so
// that what needs the end as a number does not fail with a bare type error of None.
py::object axis_end(py::handle self, py::object value, const char *column);

// `value`, or when it is None the curve's attribute `name` if the curve has one.
py::object or_attribute(py::handle self, py::object value, const char *name);

}  // namespace zelorv::curve
