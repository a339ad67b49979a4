// The EO definitions the monitoring system stores for the curve's batch and channel, and the
// limits of each kind, which the limit-adjustment sheet starts from.
#include "curve/binding.hpp"
#include "curve/curve.hpp"
#include "module/pyutil.hpp"

namespace zelorv::curve {

namespace {

// Without a kind, every EO proper (codes below 1000) stored under the number.
py::object getprocessdatastaticid(py::object self, py::object eo_rtth_id, py::object eo_rtth_type) {
    py::object con = self.attr("con");
    py::object batch_id = self.attr("batch_id");
    py::object channel_nr = self.attr("channel_nr");
    py::handle id = whole_number(eo_rtth_id, "eo_rtth_id");
    if (eo_rtth_type.is_none())
        return read_sql(con, percent("select * from  ProcessDataStatic where BatchID= %d and "
                                     "ChannelNr = %d and EO_Rtth_Id = %d and EO_Rtth_Type < 1000",
                                     batch_id, channel_nr, id));
    return read_sql(con,
                    percent("select * from  ProcessDataStatic where BatchID= %d and "
                            "ChannelNr = %d and EO_Rtth_Id = %d and EO_Rtth_Type = %d ",
                            batch_id, channel_nr, id, whole_number(eo_rtth_type, "eo_rtth_type")));
}

py::object definition(py::object self, py::object eo_rtth_id, py::object eo_rtth_type) {
    return self.attr("getprocessdatastaticid")(eo_rtth_id, eo_rtth_type);
}

// The two limits of the first stored definition, in the order they are stored; IndexError when
// there is none.
py::object limits(py::object self, py::object eo_rtth_id, py::object eo_rtth_type,
                  const char *lower, const char *upper) {
    py::object table = definition(self, eo_rtth_id, eo_rtth_type);
    py::object first = first_value(table, lower);
    return py::make_tuple(first, first_value(table, upper));
}

py::object geteomax(py::object self, py::object eo_rtth_id, py::object eo_rtth_type) {
    return limits(self, eo_rtth_id, eo_rtth_type, "Y1", "Y2");
}

py::object geteovt(py::object self, py::object eo_rtth_id, py::object eo_rtth_type) {
    return limits(self, eo_rtth_id, eo_rtth_type, "Y1", "Y2");
}

py::object geteointegral(py::object self, py::object eo_rtth_id, py::object eo_rtth_type) {
    return limits(self, eo_rtth_id, eo_rtth_type, "Limit1", "Limit2");
}

py::object geteoht(py::object self, py::object eo_rtth_id, py::object eo_rtth_type) {
    return first_value(definition(self, eo_rtth_id, eo_rtth_type), "Y1");
}

// The getters are looked up by name at every call, so a subclass's or a script's replacement is
// the one used; a kind the batch does not define (its first-row lookup finds no row) is left out.
py::object geteos(py::object self) {
    static const char *const kKinds[][2] = {
        {"max", "最大值"}, {"vt", "垂直阈值"}, {"integral", "积分值"}};
    py::list eos, names;
    for (const auto &kind : kKinds) {
        py::object limits;
        try {
            limits = self.attr(percent("geteo%s", kind[0]))();
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_IndexError)) throw;
            continue;
        }
        eos.append(limits);
        names.append(py::str(kind[1]));
    }
    return py::make_tuple(eos, names);
}

}  // namespace

void register_eolimits(ClassBuilder &b) {
    method(b, "getprocessdatastaticid", &getprocessdatastaticid, py::arg("eo_rtth_id") = 0,
           py::arg("eo_rtth_type") = py::none());
    method(b, "geteomax", &geteomax, py::arg("eo_rtth_id") = 1, py::arg("eo_rtth_type") = 12);
    method(b, "geteovt", &geteovt, py::arg("eo_rtth_id") = 2, py::arg("eo_rtth_type") = 1);
    method(b, "geteointegral", &geteointegral, py::arg("eo_rtth_id") = 3,
           py::arg("eo_rtth_type") = 18);
    method(b, "geteoht", &geteoht, py::arg("eo_rtth_id") = 1, py::arg("eo_rtth_type") = 1002);
    method(b, "geteos", &geteos);
}

}  // namespace zelorv::curve
