// The lookups of OrvStore: the numbers people use (order, batch, cycle, channel) to the
// identifiers of the monitoring tables and back, a curve's samples, a batch's status history.
// Each step of the forward chain asks the store itself for the step before, so a subclass or a
// script that replaces one lookup changes every later one too.
#include <pybind11/numpy.h>

#include "database/database.hpp"
#include "module/pyutil.hpp"
#include "numeric/blob.hpp"

namespace zelorv::database {

namespace {

// Identifiers and numbers leave the store as built-in integers, whatever integer type the table
// holds: calling the store with one routes by that type.
py::int_ first_int(const StatementResult &result, const char *column) {
    return py::int_(result.value(column));
}

py::object getpoid(py::object self, py::object order_nr) {
    return first_int(
        read_sql(self.attr("con"), py::str("select * from ProductionOrder where OrderNr=%s"),
                 py::make_tuple(bound_text(order_nr, "order_nr"))),
        "ProductionOrderID");
}

// The batch number is checked before the order is looked up, so that a batch number that cannot
// be bound runs no statement at all.
py::object getbatchid(py::object self, py::object order_nr, py::object batch_nr) {
    py::tuple params = py::make_tuple(bound_text(batch_nr, "batch_nr"));
    py::object po_id = self.attr("getpoid")(order_nr);
    py::str sql = percent("select * from Batch where ProductionOrderID=%d and BatchNr=%%s", po_id);
    return first_int(read_sql(self.attr("con"), sql, params), "BatchID");
}

py::object getcycleid(py::object self, py::object order_nr, py::object batch_nr,
                      py::object cycle_nr) {
    py::object batch_id = self.attr("getbatchid")(order_nr, batch_nr);
    py::str sql = percent("select * from CycleData where BatchID=%d and CycleNr=%d", batch_id,
                          whole_number(cycle_nr, "cycle_nr"));
    return first_int(read_sql(self.attr("con"), sql), "CycleID");
}

// The CurveData rows of one channel of one cycle; the three curve lookups read one column each.
StatementResult curve_rows(py::object self, py::object order_nr, py::object batch_nr,
                           py::object cycle_nr, py::object channel_nr) {
    py::object cycle_id = self.attr("getcycleid")(order_nr, batch_nr, cycle_nr);
    py::str sql = percent("select * from CurveData where CycleID = %d and ChannelNr = %d", cycle_id,
                          whole_number(channel_nr, "channel_nr"));
    return read_sql(self.attr("con"), sql);
}

py::object getcurveid(py::object self, py::object order_nr, py::object batch_nr,
                      py::object cycle_nr, py::object channel_nr) {
    return first_int(curve_rows(self, order_nr, batch_nr, cycle_nr, channel_nr), "CurveDataID");
}

py::object getcurvedatavalues(py::object self, py::object order_nr, py::object batch_nr,
                              py::object cycle_nr, py::object channel_nr) {
    return first_value(curve_rows(self, order_nr, batch_nr, cycle_nr, channel_nr),
                       "CurveDataValues");
}

// The column labels of a sample table. pandas takes most of a table's making to infer the type
// of labels given as a list, so they are made once and each table gets its own shallow copy
// (its own name, the same immutable labels). Kept for the life of the process, like every
// object the module holds past finalisation.
py::object column_names() {
    static PyObject *labels = modattr("pd").attr("Index")(py::make_tuple("X", "Y")).release().ptr();
    return py::handle(labels).attr("copy")();
}

// The samples as a table of two float32 columns. They are decoded into one (2, n) array whose
// rows become the columns, so pandas takes the array as its block without copying it and each
// column is contiguous. An empty blob is a curve without samples: a table without rows.
py::object curve_table(py::handle blob) {
    // Anything but a byte string (a number or text in the column) would still make bytes of
    // some sort, and samples from them: a number's own bytes, or as many zero bytes as it says.
    const bool bytes_like = PyBytes_Check(blob.ptr()) || PyByteArray_Check(blob.ptr()) ||
                            PyMemoryView_Check(blob.ptr());
    if (blob.is_none())
        throw py::type_error("CurveDataValues is NULL: the curve has no samples stored");
    if (!bytes_like) {
        PyErr_Format(PyExc_TypeError, "CurveDataValues holds %s, not a blob",
                     Py_TYPE(blob.ptr())->tp_name);
        throw py::error_already_set();
    }
    // The clients hand out bytes; any other buffer (a memoryview slice, say) is copied into
    // bytes first, so its bytes are read in their order whatever its layout.
    py::bytes bytes = PyBytes_Check(blob.ptr()) ? py::reinterpret_borrow<py::bytes>(blob)
                                                : py::bytes(builtin("bytes")(blob));
    const auto length = static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr()));
    const std::size_t n = numeric::sample_count(length);
    py::array_t<float> columns({std::size_t(2), n});
    float *x = columns.mutable_data();
    numeric::decode_samples(reinterpret_cast<const unsigned char *>(PyBytes_AS_STRING(bytes.ptr())),
                            length, x, x + n);
    return modattr("pd").attr("DataFrame")(columns.attr("T"), py::arg("columns") = column_names());
}

py::object getcurvedata(py::object self, py::object order_nr, py::object batch_nr,
                        py::object cycle_nr, py::object channel_nr) {
    return curve_table(getcurvedatavalues(self, order_nr, batch_nr, cycle_nr, channel_nr));
}

py::object order_nr_of(py::handle con, py::handle po_id) {
    py::str sql = percent("select * from ProductionOrder where ProductionOrderID = %d", po_id);
    return first_value(read_sql(con, sql), "OrderNr");
}

StatementResult batch_row(py::handle con, py::handle batch_id) {
    return read_sql(con, percent("select * from Batch where BatchID = %d", batch_id));
}

py::object getcyclebyid(py::object self, py::object cycle_id) {
    py::object con = self.attr("con");
    StatementResult cycle = read_sql(con, percent("select * from CycleData where CycleID=%d",
                                                  whole_number(cycle_id, "cycle_id")));
    py::object cycle_nr = first_int(cycle, "CycleNr");
    StatementResult batch = batch_row(con, first_value(cycle, "BatchID"));
    py::object batch_nr = first_value(batch, "BatchNr");
    py::object order_nr = order_nr_of(con, first_value(batch, "ProductionOrderID"));
    return self(order_nr, batch_nr, cycle_nr);
}

py::object getbatchbyid(py::object self, py::object batch_id) {
    py::object con = self.attr("con");
    StatementResult batch = batch_row(con, whole_number(batch_id, "batch_id"));
    py::object batch_nr = first_value(batch, "BatchNr");
    py::object order_nr = order_nr_of(con, first_value(batch, "ProductionOrderID"));
    return self(order_nr, batch_nr);
}

py::object getorderbyid(py::object self, py::object po_id) {
    return self(order_nr_of(self.attr("con"), whole_number(po_id, "po_id")));
}

py::object getbatchstatusbyid(py::object self, py::object batch_id) {
    return read_sql(self.attr("con"), percent("select * from BatchStatusHistory where BatchID = %d",
                                              whole_number(batch_id, "batch_id")));
}

py::object getbatchstatus(py::object self, py::object order_nr, py::object batch_nr) {
    py::object batch_id = self.attr("getbatchid")(order_nr, batch_nr);
    return self.attr("getbatchstatusbyid")(batch_id);
}

template <typename F, typename... Names>
void add(ClassBuilder &store, const char *name, F f, Names... args) {
    store.method(name, py::cpp_function(f, fname(name), py::arg("self"), py::arg(args)...));
}

}  // namespace

void register_lookups(ClassBuilder &store) {
    add(store, "getpoid", &getpoid, "order_nr");
    add(store, "getbatchid", &getbatchid, "order_nr", "batch_nr");
    add(store, "getcycleid", &getcycleid, "order_nr", "batch_nr", "cycle_nr");
    add(store, "getcurveid", &getcurveid, "order_nr", "batch_nr", "cycle_nr", "channel_nr");
    add(store, "getcurvedata", &getcurvedata, "order_nr", "batch_nr", "cycle_nr", "channel_nr");
    add(store, "getcurvedatavalues", &getcurvedatavalues, "order_nr", "batch_nr", "cycle_nr",
        "channel_nr");
    add(store, "getcyclebyid", &getcyclebyid, "cycle_id");
    add(store, "getbatchbyid", &getbatchbyid, "batch_id");
    add(store, "getorderbyid", &getorderbyid, "po_id");
    add(store, "getbatchstatus", &getbatchstatus, "order_nr", "batch_nr");
    add(store, "getbatchstatusbyid", &getbatchstatusbyid, "batch_id");
}

}  // namespace zelorv::database
