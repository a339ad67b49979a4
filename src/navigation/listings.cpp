// What a handle lists and reads about itself straight from the monitoring tables: the batches of
// an order, the cycles and channels of a batch, orders by number pattern, a cycle's result, its
// device and its interval to earlier cycles, the time axis of a batch, and a print of points.
#include <cstdint>
#include <limits>

#include "module/pyutil.hpp"
#include "navigation/navigation.hpp"

namespace zelorv::navigation {

namespace {

// The whole result of `format` with the handle's attribute `field` in place of its %d.
StatementResult table_of(py::object self, const char *format, const char *field) {
    py::object con = self.attr("con");
    return read_sql(con, percent(format, self.attr(field)));
}

py::object column_of(py::object self, const char *format, const char *field, const char *column) {
    return table_of(self, format, field)[column];
}

py::object tuple_of(py::object self, const char *format, const char *field, const char *column) {
    return py::tuple(column_of(self, format, field, column));
}

// The orders whose number matches a LIKE pattern, the handle's own order number by default.
py::object orders_like(py::object self, py::object order_nr, const char *column) {
    py::object con = self.attr("con");
    py::object pattern = order_nr.is_none() ? self.attr("order_nr") : order_nr;
    return read_sql(con, py::str("select * from ProductionOrder where OrderNr like %s"),
                    py::make_tuple(bound_text(pattern, "order_nr")))[column];
}

py::object getxrange(py::object self) {
    py::object con = self.attr("con");
    py::object cur = self.attr("cur");
    py::object batch_id = self.attr("batch_id");
    return next_row(cur, percent("select XRange, XUnit from Batch where BatchID = %d", batch_id));
}

py::object gettotalresult(py::object self) {
    py::object con = self.attr("con");
    py::object batch_id = self.attr("batch_id");
    py::object cycle_nr = self.attr("cycle_nr");
    py::str sql =
        percent("select * from CycleData where BatchID=%d and CycleNr=%d", batch_id, cycle_nr);
    return lookup(con, sql, "TotalResult");
}

py::object getruvoid(py::object self) {
    return first_value(table_of(self,
                                "SELECT RuvoID FROM Batch JOIN CycleData on CycleData.BatchID = "
                                "Batch.BatchID WHERE CycleID = %d",
                                "cycle_id"),
                       "RuvoID");
}

// The count of cycles the statement asks for, n + 1, as the database takes it: written truncated
// toward zero like every number in a statement, and no more than the largest 64-bit integer, the
// most a row count of the server or of SQLite can be. A negative count no database takes; a count
// of 0 is taken and returns no row.
py::object cycle_count(py::handle n) {
    py::object count = n + py::int_(1);
    if (!PyNumber_Check(count.ptr())) {
        PyErr_Format(PyExc_TypeError, "%%d format: a real number is required, not %s",
                     Py_TYPE(count.ptr())->tp_name);
        throw py::error_already_set();
    }
    py::object whole = builtin("int")(count);
    if (whole < py::int_(0))
        throw py::value_error(
            py::str("getcycleinterval: n={} asks for a negative number of cycles; "
                    "n must be 0 or more")
                .format(n));
    const py::int_ most(std::numeric_limits<std::int64_t>::max());
    if (whole > most) {
        PyErr_SetObject(PyExc_OverflowError,
                        py::str("getcycleinterval: n={} counts more cycles than a database can; n "
                                "must be at most {}")
                            .format(n, most - py::int_(1))
                            .ptr());
        throw py::error_already_set();
    }
    return whole;
}

// Seconds from the n-th earlier cycle of the same device (by CycleID, across batches and orders)
// to this one, not divided by n; fewer earlier cycles span what there is, none gives 0.0. It runs
// on a cursor of its own so the shared cursor keeps what it holds.
py::object getcycleinterval(py::object self, py::object n) {
    py::object con = self.attr("con");
    py::object cycle_id = self.attr("cycle_id");
    py::object cursor = con.attr("cursor")();
    py::object ruvo_id = self.attr("getruvoid")();
    py::object count = cycle_count(n);
    py::str sql = percent(
        "SELECT TOP %d Time FROM Batch JOIN CycleData on CycleData.BatchID = Batch.BatchID "
        "WHERE RuvoID=%d and CycleID <= %d order by CycleID desc",
        count, ruvo_id, cycle_id);
    cursor.attr("execute")(sql);
    py::list rows = cursor.attr("fetchall")();
    // The cycle itself meets the condition, so only a count of 0 returns no row.
    if (rows.empty() && count.equal(py::int_(0))) {
        PyErr_SetObject(PyExc_IndexError,
                        py::str("getcycleinterval: the statement returned no row: n={} asks for "
                                "no cycle at all; n must be 0 or more")
                            .format(n)
                            .ptr());
        throw py::error_already_set();
    }
    py::object newest = rows[py::int_(0)][py::int_(0)];
    py::object oldest = rows[py::int_(-1)][py::int_(0)];
    return (newest - oldest).attr("total_seconds")();
}

void write(py::handle text) { modattr("sys").attr("stdout").attr("write")(text); }

// The row count, then the (x, y) pairs rounded to `precision` decimals, n pairs to a line, each
// value followed by a tab; the last line ends without a line break unless it is full.
void printpoints(py::object self, py::object data, py::object n, py::object precision) {
    if (data.is_none() && py::hasattr(self, "getdata")) data = self.attr("getdata")();
    if (!py::hasattr(data, "X") || !py::hasattr(data, "Y")) return;
    write(py::str(py::int_(builtin("len")(data))) + py::str("\n"));
    py::object round = builtin("round");
    long count = 0;
    for (auto pair : builtin("zip")(data.attr("X"), data.attr("Y"))) {
        py::object x = round(pair[py::int_(0)], precision);
        py::object y = round(pair[py::int_(1)], precision);
        write(percent("%.*f\t%.*f\t", precision, x, precision, y));
        // Python's own remainder: n 0 fails here, after the first pair is out.
        auto rest =
            py::reinterpret_steal<py::object>(PyNumber_Remainder(py::int_(++count).ptr(), n.ptr()));
        if (!rest) throw py::error_already_set();
        if (!py::bool_(rest)) write(py::str("\n"));
    }
}

void register_tables(ClassBuilder &zel) {
    struct Query {
        const char *name;
        const char *format;
        const char *field;
        const char *column;
        bool as_tuple;
    };
    static const Query kQueries[] = {
        {"getchannelnrs", "select ChannelNr from ChannelInfo where BatchID=%d", "batch_id",
         "ChannelNr", false},
        {"getbatchnrs", "select * from Batch Where ProductionOrderID=%d", "po_id", "BatchNr", true},
        {"getbatchids", "select * from Batch where ProductionOrderID=%d", "po_id", "BatchID", true},
        {"getcycleids", "select * from CycleData where BatchID=%d", "batch_id", "CycleID", false},
        {"getcyclenrs", "select * from CycleData where BatchID=%d", "batch_id", "CycleNr", false},
    };
    for (const Query &q : kQueries) {
        zel.method(q.name, py::cpp_function(
                               [q](py::object self) {
                                   return q.as_tuple ? tuple_of(self, q.format, q.field, q.column)
                                                     : column_of(self, q.format, q.field, q.column);
                               },
                               fname(q.name), py::arg("self")));
    }
}

void register_patterns(ClassBuilder &zel) {
    zel.method(
        "getordernrs",
        py::cpp_function([](py::object self,
                            py::object order_nr) { return orders_like(self, order_nr, "OrderNr"); },
                         fname("getordernrs"), py::arg("self"), py::arg("order_nr") = py::none()));
    zel.method("getpoids",
               py::cpp_function(
                   [](py::object self, py::object order_nr) {
                       return orders_like(self, order_nr, "ProductionOrderID");
                   },
                   fname("getpoids"), py::arg("self"), py::arg("order_nr") = py::none()));
}

}  // namespace

void register_listings(ClassBuilder &zel) {
    register_tables(zel);
    register_patterns(zel);
    zel.method("getxrange", py::cpp_function(&getxrange, fname("getxrange"), py::arg("self")));
    zel.method("gettotalresult",
               py::cpp_function(&gettotalresult, fname("gettotalresult"), py::arg("self")));
    zel.method("printpoints", py::cpp_function(&printpoints, fname("printpoints"), py::arg("self"),
                                               py::arg("data") = py::none(), py::arg("n") = 5,
                                               py::arg("precision") = 3));
    zel.method("getruvoid", py::cpp_function(&getruvoid, fname("getruvoid"), py::arg("self")));
    zel.method("getcycleinterval", py::cpp_function(&getcycleinterval, fname("getcycleinterval"),
                                                    py::arg("self"), py::arg("n") = 1));
    zel.method("getseconds",
               py::cpp_function(
                   [](py::object self, py::object n) { return self.attr("getcycleinterval")(n); },
                   fname("getseconds"), py::arg("self"), py::arg("n") = 1));
}

}  // namespace zelorv::navigation
