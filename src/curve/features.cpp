// The peak of a curve and its feature record: the values by which the cycles of a batch are
// compared.
#include <cmath>
#include <cstddef>
#include <vector>

#include "curve/binding.hpp"
#include "curve/curve.hpp"
#include "curve/records.hpp"
#include "curve/samples.hpp"
#include "module/pyutil.hpp"

namespace zelorv::curve {

namespace {

py::handle peak_record, feature_record;

// Position of the highest value, the earliest of equal ones; NaN values are passed over as the
// table library passes them over. -1 when every value is NaN.
std::ptrdiff_t first_max(const std::vector<double> &y) {
    std::ptrdiff_t best = -1;
    for (std::size_t i = 0; i < y.size(); ++i)
        if (!std::isnan(y[i]) && (best < 0 || y[i] > y[std::size_t(best)])) best = i;
    return best;
}

// The peak is read from the raw samples, not from the fitted curve, and keeps their number type.
py::object getpeak(py::object self) {
    py::object data = self.attr("getdata")();
    const py::array ys = column(data, "Y");
    const std::vector<double> y = doubles(ys);
    if (y.empty()) throw py::value_error("attempt to get argmax of an empty sequence");
    const std::ptrdiff_t best = first_max(y);
    if (best < 0)
        throw py::value_error(
            py::str("no peak: every one of the {} samples is NaN").format(y.size()));
    const py::array xs = column(data, "X");
    return make_record(peak_record, py::make_tuple(ys[py::int_(best)], xs[py::int_(best)]));
}

// The maximum the monitoring system stored for the cycle; TypeError when it stored none.
py::object getpeak1(py::object self) {
    py::object eomax = self.attr("get_eo_max")();
    py::object y = eomax["Ymax"];
    return make_record(peak_record, py::make_tuple(y, eomax["XatYmax"]));
}

py::object feature(py::object self, const char *peak_operation, py::object t0, py::object t1,
                   py::object t2) {
    py::object peak = self.attr(peak_operation)();
    py::object integral = self.attr("getintegral")(t1, t2);
    py::object vt = self.attr("getvt")(t0);
    return make_record(feature_record,
                       py::make_tuple(entry(peak, 0), entry(vt, 0), entry(integral, 0)));
}

py::object getfeature(py::object self, py::object t0, py::object t1, py::object t2) {
    return feature(self, "getpeak", t0, t1, t2);
}

py::object getfeature1(py::object self, py::object t0, py::object t1, py::object t2) {
    return feature(self, "getpeak1", t0, t1, t2);
}

// The fourth time is accepted for the callers that pass one, and not used.
py::object getfeature_entry(py::object self, py::object t0, py::object t1, py::object t2,
                            py::object) {
    return self.attr("getfeature")(t0, t1, t2);
}

}  // namespace

void register_features(ClassBuilder &b) {
    peak_record = record_type("PeakRecord", "Y X");
    feature_record = record_type("FeatureRecord", "Ypeak Pchip CIntegral");
    const py::none none;
    method(b, "getpeak", &getpeak);
    method(b, "getpeak1", &getpeak1);
    method(b, "getfeature", &getfeature, py::arg("t0") = none, py::arg("t1") = none,
           py::arg("t2") = none);
    method(b, "getfeature1", &getfeature1, py::arg("t0") = none, py::arg("t1") = none,
           py::arg("t2") = none);
    method(b, "getfeature_entry", &getfeature_entry, py::arg("t0") = none, py::arg("t1") = none,
           py::arg("t2") = none, py::arg("t3") = none);
}

}  // namespace zelorv::curve
