// The identity every handle starts with: its store, the store's shared connection and cursor,
// the numbers it was made with and the identifiers they resolve to.
#pragma once

#include <pybind11/pybind11.h>

namespace zelorv::navigation {
namespace py = pybind11;

// Sets orv, con, cur and order_nr, then batch_nr (as text) and cycle_nr when given, then po_id,
// batch_id and cycle_id through the handle's own lookups, in this order: each lookup reads the
// numbers stored before it. A missing batch_nr or cycle_nr is a null handle.
void set_identity(py::object self, py::object orv, py::object order_nr,
                  py::handle batch_nr = py::handle(), py::handle cycle_nr = py::handle());

}  // namespace zelorv::navigation
