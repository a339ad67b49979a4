// The report row of a curve: its cycle's data, cycle intervals, peak, PCHIP value and integrals at
// its cursor and interval, and its stored EO results, handed with their column names to the one
// report writer of the process, which keeps the rows until save_xlsx has it write them.
#include <initializer_list>
#include <utility>
#include <vector>

#include "curve/samples.hpp"
#include "module/pyutil.hpp"
#include "reports/reports.hpp"

namespace zelorv::reports {

namespace {

// A file of the folder's name is a folder that cannot be made: makedirs says so here rather than
// the writer at the next save.
void make_folder(py::object folder) {
    py::object os = modattr("os");
    if (!os.attr("path").attr("isdir")(folder).cast<bool>()) os.attr("makedirs")(folder);
}

// The workbook is named after the curve's job, with the caller's label in front when one is given.
py::object workbook_name(py::object self, py::object job) {
    py::object name = self.attr("getjobname")();
    if (!job.is_none()) name = without_nul(job, "job") + py::str("-") + name;
    return checked_file_name(name);
}

// `value`, or the curve's attribute `name` when it is None (AttributeError when never set).
py::object or_cursor(py::handle self, py::object value, const char *name) {
    return value.is_none() ? self.attr(name) : value;
}

// Two parallel lists: the values of a report row and their column names.
struct Row {
    py::list values, names;

    void add(const char *name, py::object value) {
        values.append(std::move(value));
        names.append(py::str(name));
    }

    // The entries of one stored EO result that enter the row, under their own keys; none for a
    // kind the curve has no result of.
    void add_result(py::object result, std::initializer_list<const char *> keys) {
        if (result.is_none()) return;
        for (const char *key : keys) add(key, result[py::str(key)]);
    }
};

// Where a row goes: the workbook path and the sheet name. The name is checked before any folder
// is made.
std::pair<py::object, py::str> destination(py::object self, py::object path, py::object job) {
    py::object batch_nr = self.attr("batch_nr");
    py::object folder = folder_or_cwd(path);
    py::object name = workbook_name(self, job);
    make_folder(folder);
    py::object workbook = modattr("os").attr("path").attr("join")(folder, name + py::str(".xlsx"));
    return {workbook, py::str(batch_nr)};
}

// Peak, cycle intervals and the PCHIP value and integrals, the times falling back to the curve's
// cursor and interval (AttributeError for one never set), in the row's column order.
std::vector<std::pair<const char *, py::object>> measurements(py::object self, py::object t1,
                                                              py::object t2, py::object t0) {
    py::tuple peak = unpack(self.attr("getpeak")(), 2);
    t1 = or_cursor(self, t1, "x1");
    t2 = or_cursor(self, t2, "x2");
    t0 = or_cursor(self, t0, "x0");
    py::object data = self.attr("getdata")();
    py::object xrange = self.attr("xrange");
    py::object seconds = self.attr("getseconds")();
    py::object t5 = self.attr("getseconds")(5);
    const numeric::Pchip fitted(curve::doubles(curve::column(data, "X")),
                                curve::doubles(curve::column(data, "Y")));
    const double pchip = fitted(curve::number(t0));
    const double cintegral =
        fitted.integrate(curve::integral_bound(t1, "t1"), curve::integral_bound(t2, "t2"));
    const double cintegral_all = fitted.integrate(
        0.0, curve::integral_bound(curve::axis_end(self, xrange, "XRange"), "xrange"));
    return {{"Seconds", seconds},
            {"T5", t5},
            {"Ypeak", peak[0]},
            {"XatYpeak", peak[1]},
            {"Pchip", py::float_(pchip)},
            {"CIntegral", py::float_(cintegral)},
            {"CIntegralAll", py::float_(cintegral_all)}};
}

py::object report(py::object self, py::object path, py::object job, py::object t1, py::object t2,
                  py::object t0) {
    py::object record = self.attr("record");
    py::object order_nr = self.attr("order_nr");
    auto [workbook, sheet] = destination(self, path, job);
    auto measured = measurements(self, t1, t2, t0);

    // The order number is not among the cycle's columns; the row, and the curve's record with
    // it, take the curve's own.
    record[py::str("OrderNr")] = order_nr;
    Row row;
    for (py::handle field : self.attr("zel_fields")) {
        row.values.append(record[field]);
        row.names.append(field);
    }
    for (auto &[name, value] : measured) row.add(name, value);
    row.add_result(self.attr("get_eo_max")(), {"Ymax", "XatYmax", "XReference1", "YmaxResult"});
    row.add_result(self.attr("get_eo_vt")(), {"Vt", "XatVt", "VtResult"});
    row.add_result(self.attr("get_eo_integral")(), {"Integral", "IntegralResult"});

    self.attr("zel_report")(workbook, sheet, row.values, row.names);
    return self;
}

void save_xlsx(py::object cls) { cls.attr("zel_report").attr("save")(1); }

}  // namespace

void register_report(ClassBuilder &report_class) {
    register_eo_results(report_class);
    const py::none none;
    report_class.method("report", py::cpp_function(&report, fname("report"), py::arg("self"),
                                                   py::arg("path") = none, py::arg("job") = none,
                                                   py::arg("t1") = none, py::arg("t2") = none,
                                                   py::arg("t0") = none));
    report_class.classmethod("save_xlsx",
                             py::cpp_function(&save_xlsx, fname("save_xlsx"), py::arg("cls")));
}

}  // namespace zelorv::reports
