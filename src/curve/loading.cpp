// A curve's identity and loading: the constructor resolves its numbers once, in a fixed order,
// and keeps the channel list, the cycle record and the axis ends; the samples are read only when
// first asked for and then kept, so the many fits on one curve touch the database once.
#include "curve/curve.hpp"
#include "module/pyutil.hpp"
#include "navigation/identity.hpp"

namespace zelorv::curve {

namespace {

StatementResult cycle_rows(py::handle self) {
    return read_sql(self.attr("con"),
                    percent("SELECT * FROM Batch JOIN CycleData on CycleData.BatchID = "
                            "Batch.BatchID WHERE CycleID = %d",
                            self.attr("cycle_id")));
}

py::object getcycledata(py::object self) { return cycle_rows(self); }

// The function installed as getcycledata, kept for the life of the process.
PyObject *own_getcycledata = nullptr;

// The first row of the handle's getcycledata table. While that is the module's own, the row is
// read from the statement's rows without the table being made; a replaced one is called.
py::object cycle_record(py::object self) {
    py::object method = self.attr("getcycledata");
    if (py::getattr(method, "__func__", py::none()).is(py::handle(own_getcycledata)))
        return cycle_rows(self).first_row();
    return method().attr("iloc")[py::int_(0)];
}

void set_axes(py::object self) {
    py::tuple x = unpack(self.attr("getxrange")(), 2);
    self.attr("xrange") = x[0];
    self.attr("xunit") = x[1];
    py::tuple y = unpack(self.attr("getyrange")(), 2);
    self.attr("yrange") = y[0];
    self.attr("yunit") = y[1];
}

void init(py::object self, py::object orv, py::object order_nr, py::object batch_nr,
          py::object cycle_nr, py::object channel_nr) {
    navigation::set_identity(self, orv, order_nr, batch_nr, cycle_nr);
    py::object channel_nrs = self.attr("getchannelnrs")();
    self.attr("channel_nrs") = channel_nrs;
    // The list's labels are its positions 0 to n-1, so the position is the label; a batch
    // without channels fails here with IndexError.
    py::object channel_first = channel_nrs.attr("iloc")[orv.attr("channel_idx")];
    self.attr("channel_first") = channel_first;
    self.attr("channel_nr") = py::bool_(channel_nr) ? channel_nr : channel_first;
    self.attr("curve_id") = self.attr("getcurveid")();
    self.attr("record") = cycle_record(self);
    set_axes(self);
}

py::object getdata(py::object self) {
    if (!py::hasattr(self, "data")) self.attr("data") = self.attr("getcurvedata")();
    return self.attr("data");
}

// The next row of the shared cursor, as getxrange reads the time axis; StopIteration without one.
py::object getyrange(py::object self) {
    py::object cur = self.attr("cur");
    py::object batch_id = self.attr("batch_id");
    py::object channel_nr = self.attr("channel_nr");
    return next_row(
        cur, percent("select Range, Unit from ChannelInfo where BatchID = %d and ChannelNr = %d",
                     batch_id, channel_nr));
}

// Closes every open PDF document, then has the report writer save its workbooks.
void save(py::object cls) {
    cls.attr("save_pdf")();
    cls.attr("save_xlsx")();
}

}  // namespace

void register_loading(ClassBuilder &curve) {
    curve.classmethod("save", py::cpp_function(&save, fname("save"), py::arg("cls")));
    curve.method("__init__",
                 py::cpp_function(&init, fname("__init__"), py::arg("self"), py::arg("orv"),
                                  py::arg("order_nr"), py::arg("batch_nr"), py::arg("cycle_nr"),
                                  py::arg("channel_nr") = py::none()));
    curve.method("__call__", py::cpp_function(
                                 [](py::object self, py::object channel_nr) {
                                     return self.attr("curve")(channel_nr);
                                 },
                                 fname("__call__"), py::arg("self"), py::arg("channel_nr")));
    curve.method("getyrange", py::cpp_function(&getyrange, fname("getyrange"), py::arg("self")));
    curve.method("getdata", py::cpp_function(&getdata, fname("getdata"), py::arg("self")));
    py::cpp_function cycledata(&getcycledata, fname("getcycledata"), py::arg("self"));
    own_getcycledata = py::object(cycledata).inc_ref().ptr();
    curve.method("getcycledata", std::move(cycledata));
}

}  // namespace zelorv::curve
