// The stored EOs of a curve's batch and channel drawn over its page: the max window, the
// horizontal and vertical thresholds and the integral EO. Every overlay reads the database at each
// call and draws on the current axes only; the page around it belongs to its caller.
#include "charts/charts.hpp"
#include "module/pyutil.hpp"
#include "reports/reports.hpp"

namespace zelorv::charts {

namespace {

using reports::EoKind;

// The definitions of one kind for the curve's batch and channel, in the database's order.
StatementResult definitions(py::object self, EoKind kind) {
    return read_sql(
        self.attr("con"),
        percent("select * from  ProcessDataStatic where BatchID=%d and ChannelNr=%d "
                "and EO_Rtth_Type=%d",
                self.attr("batch_id"), self.attr("channel_nr"), static_cast<int>(kind)));
}

// The cycle's reference time for one EO definition, from its first stored result; IndexError when
// the cycle has no result of that EO.
py::object reference_time(py::object self, const StatementResult &definition) {
    return lookup(self.attr("con"),
                  percent("select * from  ProcessData_EO where CycleID = %d and ChannelNr = %d and "
                          "EOid = %d",
                          self.attr("record")[py::str("CycleID")], self.attr("channel_nr"),
                          first_value(definition, "EO_Rtth_Id")),
                  "XReference1");
}

// One segment of width 1; solid unless a line style is given.
void segment(py::handle ax, py::object x1, py::object y1, py::object x2, py::object y2,
             const char *color, const char *linestyle = nullptr) {
    py::dict style(py::arg("linewidth") = 1, py::arg("color") = color);
    if (linestyle) style["linestyle"] = linestyle;
    ax.attr("add_line")(modattr("Line2D")(py::make_tuple(x1, x2), py::make_tuple(y1, y2), **style));
}

// A number shown as Python shows it, so a stored 300 and a stored 300.0 read differently.
void label(py::handle ax, py::object x, py::object y, py::handle value) {
    ax.attr("text")(x, y, py::str(value), as_written());
}

py::object midpoint(py::object a, py::object b) { return (a + b) / py::int_(2); }

// Times beside a window's sides, a two-hundredth of the time axis to their right.
void side_times(py::handle ax, py::object x1, py::object x2, py::object xmax, py::object y) {
    py::object round = builtin("round");
    py::object offset = xmax / py::int_(200);
    label(ax, x1 + offset, y, round(x1, 2));
    label(ax, x2 + offset, y, round(x2, 2));
}

void draw_eomax(py::object self) {
    py::object xmax = self.attr("xrange");
    StatementResult definition = definitions(self, EoKind::max);
    if (definition.size() == 0) return;
    py::object x0 = reference_time(self, definition);
    // The window is stored relative to the cycle's reference time; the levels are absolute.
    py::object x1 = first_value(definition, "X1") + x0;
    py::object x2 = first_value(definition, "X2") + x0;
    py::object y1 = first_value(definition, "Y1"), y2 = first_value(definition, "Y2");
    py::object ax = current_axes();
    segment(ax, x1, y1, x2, y1, "blue");
    segment(ax, x1, y2, x2, y2, "red");
    py::object middle = midpoint(x1, x2);
    label(ax, middle, y1 + py::int_(5), y1);
    label(ax, middle, y2 + py::int_(5), y2);
    segment(ax, x1, y1, x1, y2, "gray", "--");
    segment(ax, x2, y1, x2, y2, "gray", "--");
    side_times(ax, x1, x2, xmax, midpoint(y1, y2));
}

void draw_eoht(py::object self) {
    py::object xmax = unpack(self.attr("getxrange")(), 2)[0];
    // Both axis ends are read, as draw_eointegral2 reads them, though only the time axis is used
    // here: a channel without its value range fails here too.
    unpack(self.attr("getyrange")(), 2);
    py::object ax = current_axes();
    StatementResult definition = definitions(self, EoKind::horizontal);
    if (definition.size() == 0) return;
    py::object y1 = first_value(definition, "Y1");
    segment(ax, py::int_(0), y1, xmax, y1, "gray", "--");
}

// A vertical threshold is one time: X2 is not read, and a batch with several of them is
// ambiguous, so only a single definition is drawn.
void draw_eovt(py::object self) {
    py::object xmax = self.attr("xrange"), ymax = self.attr("yrange");
    py::object ax = current_axes();
    StatementResult definition = definitions(self, EoKind::vt);
    if (definition.size() != 1) return;
    py::object x = first_value(definition, "X1");
    py::object y1 = first_value(definition, "Y1"), y2 = first_value(definition, "Y2");
    segment(ax, x, y1, x, y2, "#03B566");
    label(ax, x, y1, y1);
    label(ax, x, y2, y2);
    py::object vt = self.attr("getvt")(x);
    ax.attr("text")(py::float_(0.01) * xmax, py::float_(0.8) * ymax,
                    percent("Vt: %.2f, (%.2f, %.2f) in %.2f", vt[py::str("Vt")], y1, y2, x));
}

// The constant value whose integral over the window equals the limit. A window of zero width has
// no such value, so the definition is refused rather than drawn as an infinite level.
py::object average_level(py::object limit, py::object width, const StatementResult &definition) {
    if (width.equal(py::int_(0)))
        throw py::value_error(
            py::str("integral EO {} has a window of zero width (X1 = X2 = {}): its limits have "
                    "no average level to draw")
                .format(first_value(definition, "EO_Rtth_Id"), first_value(definition, "X1")));
    return limit / width;
}

void draw_eointegral(py::object self) {
    py::object xmax = self.attr("xrange");
    StatementResult definition = definitions(self, EoKind::integral);
    if (definition.size() == 0) return;
    py::object x1 = first_value(definition, "X1"), x2 = first_value(definition, "X2");
    py::object l1 = first_value(definition, "Limit1"), l2 = first_value(definition, "Limit2");
    py::object y1 = average_level(l1, x2 - x1, definition);
    py::object y2 = average_level(l2, x2 - x1, definition);
    py::object x0 = reference_time(self, definition);
    x1 = x1 + x0;
    x2 = x2 + x0;
    py::object ax = current_axes();
    segment(ax, x1, y1, x2, y1, "#E63C00", "--");
    segment(ax, x1, y2, x2, y2, "#00B464", "--");
    py::object middle = midpoint(x1, x2);
    label(ax, middle, y1 + py::int_(5), l1);
    label(ax, middle, y2 + py::int_(5), l2);
    py::int_ zero(0);
    segment(ax, x1, zero, x1, y2, "gray", "--");
    segment(ax, x2, zero, x2, y2, "gray", "--");
    side_times(ax, x1, x2, xmax, zero);
}

// The stored integral of the cycle as one line of text, with its window as stored: the integral
// result is computed over the absolute times, unlike the max window.
py::object draw_eointegral2(py::object self) {
    py::object xmax = unpack(self.attr("getxrange")(), 2)[0];
    py::object ymax = unpack(self.attr("getyrange")(), 2)[0];
    py::object eos = self.attr("get_eoprocessdata")();
    std::optional<reports::StoredEo> found =
        reports::first_stored_eo(self.attr("con"), eos, EoKind::integral);
    if (!found) return py::none();
    py::object result = builtin("int")(found->record.attr("Result"));
    py::object value = first_value(found->values, "Value");
    const StatementResult &definition = found->definition;
    py::object x1 = first_value(definition, "X1"), x2 = first_value(definition, "X2");
    py::object l1 = first_value(definition, "Limit1"), l2 = first_value(definition, "Limit2");
    current_axes().attr("text")(
        py::float_(0.01) * xmax, py::float_(0.85) * ymax,
        percent("Integral: %.2f, (%.2f, %.2f) in (%.2f, %.2f)", value, l1, l2, x1, x2));
    return py::make_tuple(result, value, py::make_tuple(x1, x2), py::make_tuple(l1, l2));
}

template <typename F>
py::cpp_function member(F f, const char *name) {
    return py::cpp_function(f, fname(name), py::arg("self"));
}

}  // namespace

void register_overlays(ClassBuilder &draw) {
    draw.method("draw_eomax", member(&draw_eomax, "draw_eomax"));
    draw.method("draw_eoht", member(&draw_eoht, "draw_eoht"));
    draw.method("draw_eovt", member(&draw_eovt, "draw_eovt"));
    draw.method("draw_eointegral", member(&draw_eointegral, "draw_eointegral"));
    draw.method("get_eoprocessdata", member(&reports::processdata_eo, "get_eoprocessdata"));
    draw.method("draw_eointegral2", member(&draw_eointegral2, "draw_eointegral2"));
}

}  // namespace zelorv::charts
