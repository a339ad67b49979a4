// Light labelled records returned by the curve operations: tuples with labels, read by label
// (rec["Vt"], rec.Vt), by position and by unpacking in label order. A pandas Series would cost
// more than the whole computation behind a record.
#pragma once

#include <pybind11/pybind11.h>

namespace zelorv::curve {
namespace py = pybind11;

// A record type `name` with the blank-separated `labels`, made once when the module loads and
// kept for the life of the process. rec.get(label) gives None for a label the record lacks, and
// rec[label] raises KeyError for it.
py::handle record_type(const char *name, const char *labels);

// A record of `type` holding `values` in label order, made without the per-call argument
// handling of the type's constructor.
py::object make_record(py::handle type, py::tuple values);

// Entry `i` of a record, or of whatever sequence a replaced operation returned in its place.
py::object entry(py::handle record, Py_ssize_t i);

}  // namespace zelorv::curve
