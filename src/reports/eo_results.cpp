// The stored results of a curve's EOs: the ProcessData_EO rows of its cycle and channel, and one
// result mapping per EO kind, taken from the first row whose EO has a definition of that kind.
#include "module/pyutil.hpp"
#include "reports/reports.hpp"

namespace zelorv::reports {

namespace {

// How the mapping of one kind is filled from the found record, its verdict, definition and values.
struct Kind {
    EoKind code;
    void (*fill)(py::dict &result, py::handle record, py::object verdict,
                 const StatementResult &definition, const StatementResult &values);
};

py::object value_row(const StatementResult &values, int position) {
    return values.value("Value", position);
}

void fill_vt(py::dict &r, py::handle, py::object verdict, const StatementResult &definition,
             const StatementResult &values) {
    r["Vt"] = value_row(values, 0);
    r["VtResult"] = verdict;
    r["XatVt"] = first_value(definition, "X1");
}

// The stored time of the maximum counts from the cycle's reference time; the window stays as
// stored.
void fill_max(py::dict &r, py::handle record, py::object verdict, const StatementResult &definition,
              const StatementResult &values) {
    r["Ymax"] = value_row(values, 0);
    r["YmaxResult"] = verdict;
    py::object reference = record.attr("XReference1");
    r["XatYmax"] = value_row(values, 1) + reference;
    r["XReference1"] = reference;
    r["MaxTa"] = first_value(definition, "X1");
    r["MaxTb"] = first_value(definition, "X2");
}

void fill_integral(py::dict &r, py::handle, py::object verdict, const StatementResult &definition,
                   const StatementResult &values) {
    r["Integral"] = value_row(values, 0);
    r["IntegralResult"] = verdict;
    r["IntegralMin"] = first_value(definition, "Limit1");
    r["IntegralMax"] = first_value(definition, "Limit2");
    r["IntegralTa"] = first_value(definition, "X1");
    r["IntegralTb"] = first_value(definition, "X2");
}

const Kind kVt{EoKind::vt, &fill_vt};
const Kind kMax{EoKind::max, &fill_max};
const Kind kIntegral{EoKind::integral, &fill_integral};

py::object eo_result(py::object self, const Kind &kind) {
    std::optional<StoredEo> found =
        first_stored_eo(self.attr("con"), self.attr("get_processdata_eo")(), kind.code);
    if (!found) return py::none();
    // The verdict is converted before any value is read, so a result that lacks both its verdict
    // and its values fails on the verdict.
    py::object verdict = builtin("int")(found->record.attr("Result"));
    py::dict result;
    kind.fill(result, found->record, verdict, found->definition, found->values);
    return std::move(result);
}

}  // namespace

// The records are examined in the database's order and the search stops at the first one whose EO
// is of the kind, so only that one's values are read.
std::optional<StoredEo> first_stored_eo(py::handle con, py::handle records, EoKind kind) {
    for (py::handle record : records) {
        StatementResult definition =
            read_sql(con, percent("select * from  ProcessDataStatic where BatchID= %d and "
                                  "ChannelNr = %d and EO_Rtth_Type = %d and EO_Rtth_Id = %d",
                                  record.attr("BatchID"), record.attr("ChannelNr"),
                                  static_cast<int>(kind), record.attr("EOId")));
        if (definition.size() == 0) continue;
        StatementResult values =
            read_sql(con, percent("select * from  ProcessValue where ProcessData_EO_ID = %d",
                                  record.attr("ProcessData_EO_ID")));
        return StoredEo{py::reinterpret_borrow<py::object>(record), definition, values};
    }
    return std::nullopt;
}

py::list processdata_eo(py::object self) {
    StatementResult table =
        read_sql(self.attr("con"),
                 percent("select * from  ProcessData_EO where CycleID = %d and ChannelNr = %d",
                         self.attr("cycle_id"), self.attr("channel_nr")));
    py::object record = modattr("namedtuple")("ProcessData_EO", table.names());
    py::list records;
    for (py::handle row : table.rows()) records.append(record(*row));
    return records;
}

void register_eo_results(ClassBuilder &report) {
    report.method("get_processdata_eo",
                  py::cpp_function(&processdata_eo, fname("get_processdata_eo"), py::arg("self")));
    report.method("get_eo_integral",
                  py::cpp_function([](py::object self) { return eo_result(self, kIntegral); },
                                   fname("get_eo_integral"), py::arg("self")));
    report.method("get_eo_max",
                  py::cpp_function([](py::object self) { return eo_result(self, kMax); },
                                   fname("get_eo_max"), py::arg("self")));
    report.method("get_eo_vt",
                  py::cpp_function([](py::object self) { return eo_result(self, kVt); },
                                   fname("get_eo_vt"), py::arg("self")));
}

}  // namespace zelorv::reports
