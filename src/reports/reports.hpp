// RuvoReport: stored EO results and report rows.
#pragma once

#include "module/classes.hpp"

namespace zelorv::reports {

void register_report(ClassBuilder &report);
void register_eo_results(ClassBuilder &report);  // the stored EO results of a curve

// The stored EO results of a curve's cycle and channel, one "ProcessData_EO" record per row in the
// database's order; the curve page lists them under a name of its own.
py::list processdata_eo(py::object self);

}  // namespace zelorv::reports
