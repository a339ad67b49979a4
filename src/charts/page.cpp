// The curve page: one channel of one cycle over the batch's time range, with its peak, the order
// and production figures, a running OK/NG page number, and on request the EO overlays, the key
// points and a reference curve drawn over it.
#include "charts/charts.hpp"
#include "curve/samples.hpp"
#include "module/pyutil.hpp"

namespace zelorv::charts {

namespace {

// The next number of the label's counter; counters start at 0, pages at 1.
py::object page_number(py::object self, const char *label) {
    py::object counter = self.attr("zel_counts")[py::str(label)];
    py::object next = builtin("next");
    py::object number = next(counter);
    if (number.equal(py::int_(0))) number = next(counter);
    return number;
}

void draw_curvedata(py::object self) {
    // Every database read comes first, so a failing one leaves the figure and the counters alone
    // (even the current axes are only asked for afterwards: asking creates them).
    py::object data = self.attr("getdata")();
    py::tuple x = unpack(self.attr("getxrange")(), 2);
    py::tuple y = unpack(self.attr("getyrange")(), 2);
    py::tuple peak = unpack(self.attr("getpeak")(), 2);
    py::object seconds = self.attr("getseconds")();
    py::object xmax = curve::axis_end(self, x[0], "XRange");
    py::object ymax = curve::axis_end(self, y[0], "Range");
    py::object peak_y = peak[0], peak_x = peak[1];

    py::object ax = current_axes();
    ax.attr("set_xlim")(0, xmax);
    ax.attr("set_ylim")(0, ymax);
    ax.attr("set_xlabel")(percent("Time(%s)", x[1]), as_written());
    ax.attr("set_ylabel")(percent("Pessure(%s)", y[1]), as_written());

    py::object record = self.attr("record");
    const char *label = total_result(self).equal(py::int_(1)) ? "OK" : "NG";
    py::object page = percent("%s %d", label, page_number(self, label));
    ax.attr("set_title")(
        percent("Cycle: %s,  Cycle Time: %s\t%s", self.attr("cycle_nr"), record["Time"], page),
        as_written());

    py::object left = py::float_(0.01) * xmax;
    ax.attr("text")(
        left, py::float_(0.95) * ymax,
        percent("Production Order: %s, Batch: %s", self.attr("order_nr"), self.attr("batch_nr")),
        as_written());
    ax.attr("text")(left, py::float_(0.9) * ymax,
                    percent("GoodParts: %s, BadParts: %s, Time interval: %s", record["GoodParts"],
                            record["BadParts"], seconds),
                    as_written());

    py::object channel_nr = self.attr("channel_nr");
    py::object colour = percent("C%d", channel_nr - py::int_(1));
    ax.attr("scatter")(peak_x, peak_y, py::arg("color") = colour);
    ax.attr("plot")(data["X"], data["Y"], "-", py::arg("color") = colour,
                    py::arg("label") = percent("Ch%d %.2f %.2f", channel_nr, peak_x, peak_y));
    py::dict prop;
    prop["size"] = 8;
    ax.attr("legend")(py::arg("loc") = 1, py::arg("prop") = prop);
}

void draw_all(py::object self, py::object ref, py::object keypoint) {
    self.attr("draw_curvedata")();
    for (const char *overlay : {"draw_eomax", "draw_eoht", "draw_eovt", "draw_eointegral2"})
        self.attr(overlay)();
    // An equality test, not truth: 1 and 1.0 ask for the key points, 2 or a text do not.
    if (keypoint.equal(py::bool_(true))) self.attr("draw_keypoints")();
    if (!ref.is_none()) {
        self.attr("setreference")(ref);
        self.attr("draw_reference")();
    }
}

py::object draw_reference(py::object self) {
    if (!py::hasattr(self, "reference")) return py::none();
    py::object reference = self.attr("reference");
    // The reference curve is drawn before its key points are worked out, so a reduction that
    // fails still leaves the curve itself on the page.
    py::object data = reference.attr("getdata")();
    current_axes().attr("plot")(data["X"], data["Y"], "--", py::arg("color") = "gray");
    py::object keypoints = reference.attr("getkeypoints")();
    current_axes().attr("plot")(keypoints["X"], keypoints["Y"], "o", py::arg("color") = "gray");
    return reference;
}

void draw_annotate(py::object self, py::object x0, py::object y0) {
    py::tuple peak = unpack(self.attr("getpeak")(), 2);
    if (x0.is_none()) x0 = peak[1];
    if (y0.is_none()) y0 = peak[0];
    py::object xmax = curve::axis_end(self, self.attr("getxrange")()[py::int_(0)], "XRange");
    py::object ymax = curve::axis_end(self, self.attr("getyrange")()[py::int_(0)], "Range");
    py::dict arrow;
    arrow["facecolor"] = "black";
    arrow["shrink"] = 0.05;
    const py::int_ twenty(20);
    current_axes().attr("annotate")(
        percent("%.2f", peak[0]), py::arg("xy") = py::make_tuple(x0, y0),
        py::arg("xytext") = py::make_tuple(x0 + xmax / twenty, y0 + ymax / twenty),
        py::arg("arrowprops") = arrow);
}

}  // namespace

py::object total_result(py::object self) { return self.attr("record").attr("get")("TotalResult"); }

py::arg_v as_written() { return py::arg("parse_math") = false; }

py::object current_axes() { return modattr("plt").attr("gca")(); }

void register_page(ClassBuilder &draw) {
    draw.method("draw_curvedata",
                py::cpp_function(&draw_curvedata, fname("draw_curvedata"), py::arg("self")));
    draw.method("draw_annotate",
                py::cpp_function(&draw_annotate, fname("draw_annotate"), py::arg("self"),
                                 py::arg("x0") = py::none(), py::arg("y0") = py::none()));
    draw.method("draw_reference",
                py::cpp_function(&draw_reference, fname("draw_reference"), py::arg("self")));
    draw.method("draw_all", py::cpp_function(&draw_all, fname("draw_all"), py::arg("self"),
                                             py::arg("ref") = py::none(), py::kw_only(),
                                             py::arg("keypoint") = false));
}

}  // namespace zelorv::charts
