// Cluster charts on the current figure: one feature of every cycle against its time, groups A
// and B told apart, the two limits of an EO as lines, the cycles at or beyond each limit marked
// by one symbol, and a title with the limits, the capability and the counts.
#include <pybind11/numpy.h>

#include "capability/grouping.hpp"
#include "capability/pynum.hpp"
#include "module/pyutil.hpp"
#include "numeric/eogroups.hpp"

namespace zelorv::capability {

namespace {

// How one group or region is drawn.
struct Style {
    const char *name;  // "A", "B", "I", "II"
    py::object marker;
    int size;  // 0: the plotting library's default size
    const char *color;
    bool hollow;
};

// Name, count, centroid time and value, share of all rows.
constexpr const char *kLabel = "{} {:d} {:6.2f} {:.2f}, {:.2f}%";

// The table's time and charted columns, row by row, as the chart reads them.
struct Points {
    std::vector<double> time;
    std::vector<double> value;
};

Points points_of(py::handle table, py::handle tx, py::handle fy) {
    py::list names;
    names.append(tx);
    names.append(fy);
    FloatArray pairs = as_float_array(table[names].attr("to_numpy")());
    if (pairs.ndim() != 2 || pairs.shape(1) != 2)
        throw py::value_error("the time and value columns must each name one column");
    Points p;
    const double *data = pairs.data();
    for (py::ssize_t i = 0; i < pairs.shape(0); ++i) {
        p.time.push_back(data[2 * i]);
        p.value.push_back(data[2 * i + 1]);
    }
    return p;
}

struct Limits {
    py::object ya, yb;
};

Limits limits_of(py::handle eo) { return {eo.attr("ya"), eo.attr("yb")}; }

py::array_t<double> pick(const std::vector<double> &from, const std::vector<std::size_t> &rows,
                         double max_time, bool is_time) {
    py::array_t<double> out(rows.size());
    auto o = out.mutable_unchecked<1>();
    for (std::size_t i = 0; i < rows.size(); ++i)
        o(i) = is_time ? numeric::eo_drawn_time(from[rows[i]], max_time) : from[rows[i]];
    return out;
}

double share(std::size_t count, std::size_t samples) {
    return static_cast<double>(count) / static_cast<double>(samples) * 100;
}

// Everything one chart needs besides the table: labels, columns, limits and their EO.
struct Chart {
    Points points;
    std::vector<std::int64_t> labels;
    py::object fy;
    py::object eo;  // None until fitted, for draw_cluster without an EO
    Limits limits;
    bool with_cp;
    py::object max_seconds;
    double max_time;
};

void draw_points(const Chart &c, const std::vector<std::size_t> &rows, const Style &s,
                 bool centroid_too) {
    const auto centre = numeric::eo_centroid(c.points.time, c.points.value, rows, c.max_time);
    py::str label = py::str(kLabel).format(s.name, rows.size(), centre.time, centre.value,
                                           share(rows.size(), c.labels.size()));
    py::object plt = modattr("plt");
    py::dict style(py::arg("marker") = s.marker, py::arg("color") = s.color,
                   py::arg("label") = label);
    if (s.size) style["s"] = s.size;
    if (s.hollow) {
        style["alpha"] = 0.8;
        style["facecolors"] = "none";
    }
    if (centroid_too) {
        plt.attr("scatter")(pick(c.points.time, rows, c.max_time, true),
                            pick(c.points.value, rows, c.max_time, false), **style);
        plt.attr("scatter")(centre.time, centre.value, py::arg("marker") = s.marker,
                            py::arg("color") = "darkblue");
    } else {
        plt.attr("scatter")(centre.time, centre.value, **style);
    }
}

void draw_limits_and_title(const Chart &c, const std::vector<std::size_t> &group) {
    const auto centre = numeric::eo_centroid(c.points.time, c.points.value, group, c.max_time);
    py::object ax = modattr("plt").attr("gca")();
    py::object draw_line = modattr("draw_line");
    draw_line(ax, centre.earliest, c.limits.ya, c.max_seconds, c.limits.ya);
    draw_line(ax, centre.earliest, c.limits.yb, c.max_seconds, c.limits.yb);
    py::object cpk = c.eo.attr("getcpk")();
    py::object cp = c.with_cp ? c.eo.attr("getcp")() : py::none();
    const std::size_t samples = c.labels.size();
    const std::size_t ok =
        numeric::eo_count_inside(c.points.value, real(c.limits.ya), real(c.limits.yb));
    const std::size_t ng = samples - ok;
    const py::object fy = c.fy, ya = c.limits.ya, yb = c.limits.yb;
    py::str title =
        c.with_cp
            ? py::str(
                  "EO: {}({} to {});  CP {:.2f} CPK {:.2f}(Samples {}, OK {} {:.2f}%, NG {} "
                  "{:.2f}%)")
                  .format(fy, ya, yb, cp, cpk, samples, ok, share(ok, samples), ng,
                          share(ng, samples))
            : py::str("EO: {}({} to {});  CPK {:.2f}(Samples {}, OK {} {:.2f}%, NG {} {:.2f}%)")
                  .format(fy, ya, yb, cpk, samples, ok, share(ok, samples), ng, share(ng, samples));
    modattr("plt").attr("title")(title);
}

// The EO fitted on the values of group A, when the caller gave none.
void fit_on_group_a(Chart &c, const std::vector<std::size_t> &group) {
    if (group.empty())
        throw py::value_error("group A is empty: no values to fit EO limits on; pass eo=");
    c.eo = modattr("EO")()(pick(c.points.value, group, c.max_time, false));
    c.limits = limits_of(c.eo);
}

void draw_axes(const Chart &c) {
    py::object plt = modattr("plt");
    plt.attr("xlabel")("Time(s)");
    const bool integral = c.fy.equal(py::str("CIntegral")) || c.fy.equal(py::str("Integral"));
    plt.attr("ylabel")(integral ? py::str("{}(bar*s)").format(c.fy) : py::str("Pessure(bar)"));
    plt.attr("legend")(py::arg("loc") = 3, py::arg("bbox_to_anchor") = py::make_tuple(0.02, 0.1),
                       py::arg("framealpha") = 0.8);
}

void draw_chart(Chart &c) {
    const auto group_a = numeric::eo_rows_labelled(c.labels, 0);
    const auto group_b = numeric::eo_rows_labelled(c.labels, -1);
    if (c.eo.is_none()) fit_on_group_a(c, group_a);
    const auto region_1 = numeric::eo_rows_at_most(c.points.value, real(c.limits.ya));
    const auto region_2 = numeric::eo_rows_at_least(c.points.value, real(c.limits.yb));
    const py::object star = py::make_tuple(6, 1);
    if (!group_a.empty()) {
        draw_limits_and_title(c, group_a);
        draw_points(c, group_a, {"A", py::str("s"), 10, "lightgreen", false}, true);
    }
    if (!group_b.empty()) draw_points(c, group_b, {"B", py::str("*"), 10, "red", false}, true);
    if (!region_1.empty()) draw_points(c, region_1, {"I", star, 50, "cyan", true}, false);
    if (!region_2.empty()) draw_points(c, region_2, {"II", star, 50, "brown", true}, false);
    draw_axes(c);
}

// Labels are compared by value, so a label such as 0.5 is neither group; every label other than
// 0 and -1 becomes 1, drawn in neither group but counted like any row.
std::vector<std::int64_t> labels_of(py::handle y_db, std::size_t rows) {
    FloatArray labels = as_float_array(y_db);
    if (labels.ndim() != 1)
        throw py::index_error(
            py::str(
                "y_db must be one-dimensional, one label per row: labels of shape {} for {} rows")
                .format(labels.attr("shape"), rows));
    if (static_cast<std::size_t>(labels.size()) != rows)
        throw py::index_error(
            "y_db must give one label per row of the table: " + std::to_string(rows) + " rows, " +
            std::to_string(labels.size()) + " labels");
    const double *given = labels.data();
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < rows; ++i)
        out.push_back(given[i] == 0 ? 0 : given[i] == -1 ? -1 : 1);
    return out;
}

Chart chart_on(py::handle table, py::handle tx, py::object fy, py::object eo, Limits limits,
               bool with_cp) {
    py::object max_seconds = modattr("MAX_SECONDS");
    return {points_of(table, tx, fy), {}, fy, eo, limits, with_cp, max_seconds, real(max_seconds)};
}

py::tuple draw_line(py::object ax, py::object x1, py::object y1, py::object x2, py::object y2,
                    py::object color, py::object linestyle) {
    py::object cx = (x1 + x2) / py::int_(2), cy = (y1 + y2) / py::int_(2);
    ax.attr("add_line")(modattr("Line2D")(py::make_tuple(x1, x2), py::make_tuple(y1, y2),
                                          py::arg("linewidth") = 1, py::arg("color") = color,
                                          py::arg("linestyle") = linestyle));
    ax.attr("text")(cx, y1, y1);
    ax.attr("text")(cx, y2, y2);
    return py::make_tuple(cx, cy);
}

py::tuple draw_dbscan3(const DbscanDefaults &defaults, py::object df, py::object findex,
                       py::object eps, py::object min_samples, py::object metric, py::object eo) {
    FieldGrouping g = working_table(df);
    py::object clusterer = make_clusterer(defaults, eps, min_samples, metric);
    // The limits come first: an EO that holds none stops the call before any clustering.
    const Limits limits = limits_of(eo);
    label_by_fields(g, clusterer);
    py::object fy = g.fields[findex];
    Chart c = chart_on(g.table, g.fields[0], fy, eo, limits, false);
    // The points are read after the clustering, from a table a script's clusterer can reach;
    // every group and region indexes them by the labels' rows.
    if (c.points.time.size() != g.labels.size())
        throw py::value_error(py::str("the working table changed while it was clustered: {} rows "
                                      "were labelled, {} remain")
                                  .format(g.labels.size(), c.points.time.size()));
    c.labels = g.labels;
    draw_chart(c);
    return py::make_tuple(group_a(g.table, g.labels), limits.ya, limits.yb);
}

bool draw_cluster(py::object df, py::object y_db, py::object fieldy, py::object fieldx,
                  py::object eo) {
    py::object tx = fieldx.is_none() ? py::str("Seconds") : fieldx;
    const Limits limits = eo.is_none() ? Limits{} : limits_of(eo);
    Chart c = chart_on(df, tx, fieldy, eo, limits, true);
    c.labels = labels_of(y_db, c.points.time.size());
    draw_chart(c);
    return true;
}

}  // namespace

void register_draw_line(py::module_ &m) {
    m.def("draw_line", &draw_line, py::arg("ax"), py::arg("x1"), py::arg("y1"), py::arg("x2"),
          py::arg("y2"), py::arg("color") = "gray", py::arg("linestyle") = "-");
}

void register_draw_dbscan3(py::module_ &m, const DbscanDefaults &defaults) {
    m.def(
        "draw_dbscan3",
        [defaults](py::object df, py::object findex, py::object eps, py::object min_samples,
                   py::object metric, py::object eo) {
            return draw_dbscan3(defaults, df, findex, eps, min_samples, metric, eo);
        },
        py::arg("df"), py::arg("findex") = 1, defaults.eps_arg(), defaults.min_samples_arg(),
        py::arg("metric") = "euclidean", py::kw_only(), py::arg("eo") = py::none());
}

void register_draw_cluster(py::module_ &m) {
    m.def("draw_cluster", &draw_cluster, py::arg("df"), py::arg("y_db"), py::arg("fieldy"),
          py::arg("fieldx") = py::none(), py::kw_only(), py::arg("eo") = py::none());
}

}  // namespace zelorv::capability
