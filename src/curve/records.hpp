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

}  // namespace zelorv::curve
