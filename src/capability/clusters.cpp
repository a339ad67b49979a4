// DBSCAN grouping of the cycles of a batch into groups A and B.
#include <pybind11/numpy.h>

#include <cmath>

#include "capability/grouping.hpp"
#include "module/pyutil.hpp"
#include "numeric/eogroups.hpp"

namespace zelorv::capability {

namespace {

using LabelArray = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;
using FloatArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Features that cluster_dbscan3 adds when it builds its list of columns itself.
const char *const kFeatures[] = {"Ypeak", "Pchip", "CIntegral"};

// dbscan3 and its kin call a row's label tuple group A only when it is three zeros.
constexpr std::size_t kFieldFeatures = 3;

py::object setting(py::object given, const py::object &left_out, const char *constant) {
    return given.is(left_out) ? modattr(constant) : given;
}

// The default of an argument that stands for a module constant: an object of its own, so that a
// left-out argument is told from any value passed, the constant's load-time value included.
py::object left_out() { return builtin("object")(); }

py::object columns(py::handle table, py::handle first, py::handle second) {
    py::list names;
    names.append(first);
    names.append(second);
    return table[names];
}

// Float labels (a script's clusterer may give them) are cluster numbers as numpy compares them,
// 0.0 being cluster 0 and -1.0 noise; a fraction, an infinity or a NaN is none, and a value beyond
// the integer labels cannot be one.
LabelArray whole_labels(const py::array &labels, py::handle feature) {
    FloatArray values(labels);
    LabelArray whole(values.size());
    auto in = values.unchecked<1>();
    auto out = whole.mutable_unchecked<1>();
    for (py::ssize_t i = 0; i < in.shape(0); ++i) {
        const double v = in(i);
        if (!(std::trunc(v) == v && std::fabs(v) < 0x1p63))
            throw py::type_error(py::str("fit_predict gave {} labels for {!r} (label {} is {!r}): "
                                         "a cluster label must be a whole number")
                                     .format(labels.dtype(), feature, i, labels.attr("item")(i)));
        out(i) = static_cast<std::int64_t>(v);
    }
    return whole;
}

// The clusterer may be a script's own: its labels are taken only as one cluster number per row,
// of an integer type or whole floats. Casting anything else would turn a fraction, a text or a
// truth value into a cluster number and so put rows into cluster 0 that no clustering put there.
LabelArray cluster_labels(py::object given, py::handle feature, std::size_t rows) {
    py::array labels = modattr("np").attr("asarray")(given);
    if (labels.ndim() != 1 || std::size_t(labels.size()) != rows)
        throw py::value_error(
            py::str("fit_predict gave {} labels for {} rows").format(labels.attr("shape"), rows));
    const char kind = labels.dtype().kind();
    if (kind == 'f') return whole_labels(labels, feature);
    if (rows > 0 && kind != 'i' && kind != 'u')
        throw py::type_error(
            py::str("fit_predict gave {} labels for {!r} (the first {!r}): a "
                    "cluster label must be a whole number, of an integer or a float type")
                .format(labels.dtype(), feature, labels.attr("item")(0)));
    return LabelArray(labels);
}

// One clustering per feature of the pairs (time, feature) of all rows, in row order; a row's
// label is 0 when there are `required` clusterings and it is in cluster 0 of each. A script's
// clusterer can change the list of features or refill a label array it handed out before, so
// the features are held from the start and each clustering's labels are copied as they come.
std::vector<std::int64_t> label_rows(py::handle table, py::handle time, py::list features,
                                     py::handle clusterer, std::size_t required) {
    const std::size_t rows = py::len(table);
    const py::tuple taken(features);
    std::vector<std::vector<std::int64_t>> clusterings;
    for (py::handle feature : taken) {
        py::object points = columns(table, time, feature).attr("to_numpy")();
        const LabelArray labels =
            cluster_labels(clusterer.attr("fit_predict")(points), feature, rows);
        clusterings.emplace_back(labels.data(), labels.data() + rows);
    }
    std::vector<const std::int64_t *> views;
    for (const auto &c : clusterings) views.push_back(c.data());
    return numeric::eo_row_labels(views, rows, required);
}

py::list tail(py::list names) { return names[py::slice(1, py::len(names), 1)]; }

template <typename Function>
void define_grouping(py::module_ &m, const char *name, const char *table_arg,
                     const DbscanDefaults &defaults, Function f) {
    m.def(name, f, py::arg(table_arg), py::arg("findex") = 1, defaults.eps_arg(),
          defaults.min_samples_arg(), py::arg("metric") = "euclidean");
}

FieldGrouping grouping(const DbscanDefaults &defaults, py::handle df, py::object eps,
                       py::object min_samples, py::object metric) {
    FieldGrouping g = working_table(df);
    label_by_fields(g, make_clusterer(defaults, eps, min_samples, metric));
    return g;
}

// The columns cluster_dbscan3 uses when the caller names none: the time, the charted feature,
// then whichever of the usual features the table holds.
py::list default_fields(py::handle df, py::handle fieldx, py::handle fieldy) {
    py::list fields;
    fields.append(fieldx);
    if (!fields.contains(fieldy)) fields.append(fieldy);
    py::object present = df.attr("columns");
    for (const char *feature : kFeatures)
        if (present.contains(feature) && !fields.contains(feature)) fields.append(feature);
    return fields;
}

py::array_t<std::int64_t> cluster_dbscan3(py::object df, py::object fieldy, py::object fieldx,
                                          py::object fields) {
    if (fieldx.is_none()) fieldx = py::str("Seconds");
    py::list names = fields.is_none() ? default_fields(df, fieldx, fieldy) : py::list(fields);
    py::object table = df[names];
    py::object clusterer = modattr("DBSCAN")(py::arg("eps") = modattr("EPS"),
                                             py::arg("min_samples") = modattr("MIN_SAMPLES"),
                                             py::arg("metric") = "euclidean");
    py::list features = tail(names);
    // Without a feature there is no clustering, and no label tuple to give a row.
    if (py::len(features) == 0) return py::array_t<std::int64_t>(0);
    auto labels = label_rows(table, fieldx, features, clusterer, py::len(features));
    return py::array_t<std::int64_t>(labels.size(), labels.data());
}

}  // namespace

py::object make_clusterer(const DbscanDefaults &defaults, py::object eps, py::object min_samples,
                          py::object metric) {
    return modattr("DBSCAN")(
        py::arg("eps") = setting(eps, defaults.eps, "EPS"),
        py::arg("min_samples") = setting(min_samples, defaults.min_samples, "MIN_SAMPLES"),
        py::arg("metric") = metric);
}

FieldGrouping working_table(py::handle df) {
    py::list fields(modattr("_fields"));
    return {fields, df[fields], {}};
}

void label_by_fields(FieldGrouping &g, py::handle clusterer) {
    g.labels = label_rows(g.table, g.fields[0], tail(g.fields), clusterer, kFieldFeatures);
}

py::object group_a(py::handle table, const std::vector<std::int64_t> &labels) {
    py::array_t<bool> in_a(labels.size());
    auto mask = in_a.mutable_unchecked<1>();
    for (std::size_t i = 0; i < labels.size(); ++i) mask(i) = labels[i] == 0;
    return table.attr("loc")[in_a];
}

void register_clusters(py::module_ &m) {
    const DbscanDefaults defaults{left_out(), left_out(), py::repr(m.attr("EPS")),
                                  py::repr(m.attr("MIN_SAMPLES"))};
    register_draw_line(m);
    define_grouping(m, "dbscan3", "df", defaults,
                    [defaults](py::object df, py::object, py::object eps, py::object min_samples,
                               py::object metric) {
                        FieldGrouping g = grouping(defaults, df, eps, min_samples, metric);
                        return group_a(g.table, g.labels);
                    });
    define_grouping(m, "dbscan_core", "dataframe", defaults,
                    [defaults](py::object dataframe, py::object, py::object eps,
                               py::object min_samples, py::object metric) {
                        FieldGrouping g = grouping(defaults, dataframe, eps, min_samples, metric);
                        return group_a(dataframe, g.labels);
                    });
    register_draw_dbscan3(m, defaults);
    m.def("cluster_dbscan3", &cluster_dbscan3, py::arg("df"), py::arg("fieldy"),
          py::arg("fieldx") = py::none(), py::arg("fields") = py::none());
    register_draw_cluster(m);
}

}  // namespace zelorv::capability
