// OrvStore: the database-access object a script starts from. It owns one connection and one
// cursor, hands out the order, batch, cycle and curve handles that share them, and routes a call
// by the count and kind of its values so that `orv("M7-240311", 1, 3, 2)` reads like a path.
#include "database/database.hpp"
#include "module/pyutil.hpp"

namespace zelorv::database {

namespace {

// Built-in integers and their subclasses, truth values included; a numpy integer is not one.
bool is_integer(py::handle value) { return PyLong_Check(value.ptr()); }

bool is_text(py::handle value) { return PyUnicode_Check(value.ptr()); }

// A falsy host (None, or an empty string) is replaced by the one configured_host derives from
// gethostbyconfig before connecting. The cursor is taken from this connection, so every handle
// that shares the store also shares one connection and one cursor. Finally the class's channel_idx
// is bound on the instance.
void init(py::object self, py::object host) {
    if (!py::bool_(host)) host = configured_host(self.attr("gethostbyconfig"));
    self.attr("host") = host;
    py::object con = modattr("connect")(host);
    self.attr("con") = con;
    self.attr("cur") = con.attr("cursor")();
    self.attr("channel_idx") = py::type::of(self).attr("channel_idx");
}

// Routes by the number of values. For example, orv(5) gives getcyclebyid(5), orv("M7-240311")
// gives order, orv("M7-240311", 1) gives batch, and orv(5, 2) gives curve 2 of cycle 5. Three
// values go to cycle and four to curve. No values, more than four, or a single value that is
// neither int nor str return the store itself. True and False pass is_integer, so they count as
// cycle ids.
py::object call(py::object self, py::args values) {
    switch (values.size()) {
        case 1:
            if (is_integer(values[0])) return self.attr("getcyclebyid")(values[0]);
            if (is_text(values[0])) return self.attr("order")(values[0]);
            return self;
        case 2:
            // self(values[0]) comes back through this same method with one integer and so reaches
            // getcyclebyid. The second value becomes that cycle's channel.
            if (is_integer(values[0])) return self(values[0]).attr("curve")(values[1]);
            return self.attr("batch")(values[0], values[1]);
        case 3:
            return self.attr("cycle")(values[0], values[1], values[2]);
        case 4:
            return self.attr("curve")(values[0], values[1], values[2], values[3]);
        default:
            return self;
    }
}

// Registered as a classmethod, so con is read from the class, not from an instance made by
// __init__. order_nr is bound as a parameter of a LIKE, where % and _ act as wildcards. None lists
// every order. Both queries sort by ProductionOrderID and return only the OrderNr column.
py::object getordernrs(py::object cls, py::object order_nr) {
    py::object con = cls.attr("con");
    if (order_nr.is_none())
        return read_sql(con, py::str("select * from ProductionOrder order by ProductionOrderID"))
            .column("OrderNr");
    return read_sql(con,
                    py::str("select * from ProductionOrder where OrderNr like %s order by "
                            "ProductionOrderID"),
                    py::make_tuple(bound_text(order_nr, "order_nr")))
        .column("OrderNr");
}

py::object getordernrsbymachine(py::object cls, py::object machine) {
    // With machine "M7" the pattern becomes "M7-%", matching every order number that starts with
    // "M7-".
    return cls.attr("getordernrs")(bound_text(machine, "machine") + py::str("-%"));
}

py::object test(py::object cls) {
    // Uses the default host, so this needs a configured host and an order "test" that has a batch
    // "1".
    py::object store = cls();
    return py::make_tuple(store, store.attr("batch")("test", "1"));
}

py::object getjobname(py::object self, py::object order_nr, py::object batch_nr,
                      py::object cycle_nr, py::object channel_nr) {
    // Each part of the name is read back from the curve handle, not from the arguments. cycle_nr
    // selects the curve but does not appear in the name. For example, order "M7-240311", batch 1,
    // channel 2 gives "M7-240311-1-2".
    py::object curve = self.attr("curve")(order_nr, batch_nr, cycle_nr, channel_nr);
    py::list parts;
    for (const char *name : {"order_nr", "batch_nr", "channel_nr"})
        parts.append(py::str(curve.attr(name)));
    return py::str("-").attr("join")(parts);
}

py::object getjobpath(py::object self, py::object job, py::object order_nr, py::object batch_nr,
                      py::object cycle_nr, py::object channel_nr) {
    py::object name = self.attr("getjobname")(order_nr, batch_nr, cycle_nr, channel_nr);
    // Joins self.outpath, then job, then the job name, with os.path.join.
    return modattr("os").attr("path").attr("join")(self.attr("outpath"), job, name);
}

// The time cursor and interval that the stored vt and integral EOs of cycle 1 of a batch give.
py::object getcursorbyeo(py::object self, py::object order_nr, py::object batch_nr) {
    // With a text order number, the two-value call builds the batch, and cycle 1's curve is taken
    // with no channel.
    py::object curve = self(order_nr, batch_nr).attr("cycle")(1).attr("curve")();
    py::object x0 = curve.attr("get_eo_vt")()["XatVt"];
    py::object integral = curve.attr("get_eo_integral")();
    // The tuple is (XatVt, IntegralTa, IntegralTb): first the cursor from the vt EO, then the
    // interval's two ends from the integral EO.
    py::object x1 = integral["IntegralTa"];
    py::object x2 = integral["IntegralTb"];
    return py::make_tuple(x0, x1, x2);
}

// order, batch, cycle and curve: a new handle of the class the module holds at call time.
void register_factories(ClassBuilder &store) {
    store.method("order", py::cpp_function(
                              [](py::object self, py::object order_nr) {
                                  return modattr("RuvoOrder")(self, order_nr);
                              },
                              fname("order"), py::arg("self"), py::arg("order_nr")));
    store.method("batch",
                 py::cpp_function(
                     [](py::object self, py::object order_nr, py::object batch_nr) {
                         return modattr("RuvoBatch")(self, order_nr, batch_nr);
                     },
                     fname("batch"), py::arg("self"), py::arg("order_nr"), py::arg("batch_nr")));
    store.method("cycle", py::cpp_function(
                              [](py::object self, py::object order_nr, py::object batch_nr,
                                 py::object cycle_nr) {
                                  return modattr("RuvoCycle")(self, order_nr, batch_nr, cycle_nr);
                              },
                              fname("cycle"), py::arg("self"), py::arg("order_nr"),
                              py::arg("batch_nr"), py::arg("cycle_nr")));
    // channel_nr defaults to None, so curve takes three values as well as four. This is the shape
    // that __call__ and getjobname pass on.
    store.method("curve",
                 py::cpp_function(
                     [](py::object self, py::object order_nr, py::object batch_nr,
                        py::object cycle_nr, py::object channel_nr) {
                         return modattr("RuvoCurve")(self, order_nr, batch_nr, cycle_nr,
                                                     channel_nr);
                     },
                     fname("curve"), py::arg("self"), py::arg("order_nr"), py::arg("batch_nr"),
                     py::arg("cycle_nr"), py::arg("channel_nr") = py::none()));
}

void register_jobs(ClassBuilder &store) {
    store.method("getjobname",
                 py::cpp_function(&getjobname, fname("getjobname"), py::arg("self"),
                                  py::arg("order_nr"), py::arg("batch_nr"), py::arg("cycle_nr"),
                                  py::arg("channel_nr") = py::none()));
    store.method("getjobpath",
                 py::cpp_function(&getjobpath, fname("getjobpath"), py::arg("self"), py::arg("job"),
                                  py::arg("order_nr"), py::arg("batch_nr"), py::arg("cycle_nr"),
                                  py::arg("channel_nr") = py::none()));
    store.method("getcursorbyeo",
                 py::cpp_function(&getcursorbyeo, fname("getcursorbyeo"), py::arg("self"),
                                  py::arg("order_nr"), py::arg("batch_nr")));
}

}  // namespace

void register_store(ClassBuilder &store) {
    store.classmethod("getordernrs",
                      py::cpp_function(&getordernrs, fname("getordernrs"), py::arg("cls"),
                                       py::arg("order_nr") = py::none()));
    store.classmethod("getordernrsbymachine",
                      py::cpp_function(&getordernrsbymachine, fname("getordernrsbymachine"),
                                       py::arg("cls"), py::arg("machine")));
    store.method("__init__", py::cpp_function(&init, fname("__init__"), py::arg("self"),
                                              py::arg("host") = py::none()));
    // Only self is named. The remaining positional values are collected as py::args, and keyword
    // arguments are not accepted.
    store.method("__call__", py::cpp_function(&call, fname("__call__"), py::arg("self")));
    store.classmethod("test", py::cpp_function(&test, fname("test"), py::arg("cls")));
    // These run after __init__ and __call__ are registered. They add the handle factories and the
    // job helpers that call and getjobname look up by name at call time.
    register_factories(store);
    register_jobs(store);
}

}  // namespace zelorv::database
