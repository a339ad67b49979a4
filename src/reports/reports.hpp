// RuvoReport: stored EO results and report rows.
#pragma once

#include <optional>

#include "module/classes.hpp"
#include "module/statements.hpp"

namespace zelorv::reports {

void register_report(ClassBuilder &report);
void register_eo_results(ClassBuilder &report);  // the stored EO results of a curve

// The stored EO results of a curve's cycle and channel, one "ProcessData_EO" record per row in the
// database's order; the curve page lists them under a name of its own.
py::list processdata_eo(py::object self);

// The EO kinds by their EO_Rtth_Type code.
enum class EoKind { vt = 1, max = 12, integral = 18, horizontal = 1002 };

// One stored EO result: its ProcessData_EO record, the rows of its definition and its
// ProcessValue rows in the database's order.
struct StoredEo {
    py::object record;
    StatementResult definition, values;
};

// The first of `records` whose EO has a definition of `kind` for the record's batch and channel;
// the records after it are not looked at. None when no record has one.
std::optional<StoredEo> first_stored_eo(py::handle con, py::handle records, EoKind kind);

}  // namespace zelorv::reports
