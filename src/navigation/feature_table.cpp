// RuvoBatch.geteovalues: one row per cycle of the batch with its identity, result, interval to the
// previous cycle of the device and the curve's features, the table the cycle grouping works on.
#include "module/pyutil.hpp"
#include "navigation/navigation.hpp"

namespace zelorv::navigation {

namespace {

// Python's own list concatenation, so that a `fields` which is not a list is refused with the
// TypeError a script would see, before any statement runs.
py::object column_list(py::handle fields) {
    py::list leading;
    for (const char *name : {"CycleID", "CycleNr", "Result", "Seconds"}) leading.append(name);
    PyObject *columns = PyNumber_Add(leading.ptr(), fields.ptr());
    if (!columns) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(columns);
}

// The caller's times, unpacked anew for every curve; without them the batch's stored cursor
// triple.
void place_cursor(py::handle curve, py::handle t) {
    if (t.is_none()) {
        curve.attr("setcursorbyeo")();
        return;
    }
    py::tuple times = unpack(t, 3);
    curve.attr("setcursorx")(times[0]);
    curve.attr("setintervalx")(times[1], times[2]);
}

// Every value as a real number; a feature label the record lacks gives None, which float()
// refuses with TypeError.
py::list cycle_row(py::handle self, py::handle entry, py::handle channel_nr, py::handle t,
                   py::handle fields) {
    py::object curve = self.attr("cycle")(entry).attr("curve")(channel_nr);
    place_cursor(curve, t);
    py::object seconds = curve.attr("getseconds")();
    py::object feature = curve.attr("getfeature")();
    py::object record = curve.attr("record");
    py::list row;
    row.append(py::float_(curve.attr("cycle_id")));
    row.append(py::float_(py::int_(py::reinterpret_borrow<py::object>(entry))));
    row.append(py::float_(py::int_(record["TotalResult"])));
    row.append(py::float_(seconds));
    py::object get = feature.attr("get");
    for (py::handle name : fields) row.append(py::float_(get(name)));
    return row;
}

// The table is made once from all rows: a failure in any cycle leaves no partial table behind.
py::object geteovalues(py::object self, py::object channel_nr, py::object t, py::object fields) {
    py::object columns = column_list(fields);
    py::object nrs = self.attr("getcyclenrs")();
    py::list rows;
    for (py::handle entry : nrs) rows.append(cycle_row(self, entry, channel_nr, t, fields));
    return modattr("pd").attr("DataFrame")(rows, py::arg("columns") = columns);
}

}  // namespace

void register_feature_table(ClassBuilder &batch) {
    // One default list for the life of the class; the operation only reads it.
    py::list fields;
    for (const char *name : {"Ypeak", "Pchip", "CIntegral"}) fields.append(name);
    batch.method(
        "geteovalues",
        py::cpp_function(&geteovalues, fname("geteovalues"), py::arg("self"), py::arg("channel_nr"),
                         py::arg("t") = py::none(), py::arg("fields") = fields));
}

}  // namespace zelorv::navigation
