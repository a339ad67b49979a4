// EO limits and capability, the limit-adjustment sheet, DBSCAN grouping and cluster charts.
#pragma once

#include "module/classes.hpp"

namespace zelorv::capability {

void register_eo(ClassBuilder &eo);      // members of EO
void register_sheet(py::module_ &m);     // writeheader, writerow, eowrite
void register_clusters(py::module_ &m);  // draw_line, dbscan3 ... draw_cluster

}  // namespace zelorv::capability
