// DBSCAN grouping shared by the grouping functions and the cluster charts: every feature is
// clustered against the time column on its own, and a row in cluster 0 of every feature is in
// group A (label 0), every other row in group B (label -1).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capability/capability.hpp"

namespace zelorv::capability {

// The defaults of eps and min_samples: objects that mean "the module constant at the call",
// shown in the signatures as the values the constants held at load.
struct DbscanDefaults {
    py::object eps;
    py::object min_samples;
    std::string eps_shown;
    std::string min_samples_shown;

    py::arg_v eps_arg() const { return py::arg_v("eps", eps, eps_shown.c_str()); }
    py::arg_v min_samples_arg() const {
        return py::arg_v("min_samples", min_samples, min_samples_shown.c_str());
    }
};

// A value the caller passes takes effect; a left-out one means the module constant as it stands
// now, so that a script may rebind EPS and MIN_SAMPLES.
py::object make_clusterer(const DbscanDefaults &defaults, py::object eps, py::object min_samples,
                          py::object metric);

// The table of the _fields columns (time first) and its row labels, as dbscan3 forms them.
struct FieldGrouping {
    py::list fields;
    py::object table;
    std::vector<std::int64_t> labels;
};

// The working table alone; the labels follow from label_by_fields.
FieldGrouping working_table(py::handle df);
void label_by_fields(FieldGrouping &grouping, py::handle clusterer);

// The rows of `table` whose label is 0, keeping their order and row labels.
py::object group_a(py::handle table, const std::vector<std::int64_t> &labels);

// Module functions of the cluster charts, registered in the module's order by register_clusters.
void register_draw_line(py::module_ &m);
void register_draw_dbscan3(py::module_ &m, const DbscanDefaults &defaults);
void register_draw_cluster(py::module_ &m);

}  // namespace zelorv::capability
