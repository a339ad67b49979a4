// Groups A and B of a per-cycle table and the figures of the cluster chart: which rows lie in
// a group or beyond a limit, their centroids and the count of rows between the limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelorv::numeric {

// The row label of every row from one cluster label per feature (each array holds `rows`
// labels): 0 (group A) when there are exactly `features` clusterings and the row is in cluster 0
// of each, -1 (group B) otherwise.
std::vector<std::int64_t> eo_row_labels(const std::vector<const std::int64_t *> &clusterings,
                                        std::size_t rows, std::size_t features);

std::vector<std::size_t> eo_rows_labelled(const std::vector<std::int64_t> &labels,
                                          std::int64_t label);
// Rows whose value is at most `limit` (region I), or at least it (region II).
std::vector<std::size_t> eo_rows_at_most(const std::vector<double> &values, double limit);
std::vector<std::size_t> eo_rows_at_least(const std::vector<double> &values, double limit);
// Rows strictly between the limits: the good ones.
std::size_t eo_count_inside(const std::vector<double> &values, double lower, double upper);

// Times are drawn at most at the chart's right edge; a time that is not a number stays one.
double eo_drawn_time(double time, double max_time);

struct EoCentroid {
    double time;      // mean drawn time
    double value;     // mean value
    double earliest;  // smallest drawn time, not a number when any time is not one
};

EoCentroid eo_centroid(const std::vector<double> &times, const std::vector<double> &values,
                       const std::vector<std::size_t> &rows, double max_time);

}  // namespace zelorv::numeric
