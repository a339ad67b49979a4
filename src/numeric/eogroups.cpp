/*
 * Picks rows of a per-cycle table and sums them up: row labels come from per-feature clusterings,
 * rows are chosen by label or by a limit through one filter helper, and a centroid averages, with
 * eo_mean, the chart's drawn times and the values of the chosen rows.
 */
#include "numeric/eogroups.hpp"

#include <cmath>
#include <limits>

#include "numeric/eostats.hpp"

namespace zelorv::numeric {

namespace {

// Indices 0 to n - 1 for which keep holds, in ascending order; empty when n is 0.
template <typename Keep>
std::vector<std::size_t> rows_where(std::size_t n, Keep keep) {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < n; ++i)
        if (keep(i)) rows.push_back(i);
    return rows;
}

}  // namespace

std::vector<std::int64_t> eo_row_labels(const std::vector<const std::int64_t *> &clusterings,
                                        std::size_t rows, std::size_t features) {
    std::vector<std::int64_t> labels(rows, -1);
    // With a clustering missing or extra, every row stays in group B (-1).
    if (clusterings.size() != features) return labels;
    for (std::size_t i = 0; i < rows; ++i) {
        bool in_first_clusters = true;
        for (const std::int64_t *clustering : clusterings)
            in_first_clusters = in_first_clusters && clustering[i] == 0;
        if (in_first_clusters) labels[i] = 0;
    }
    return labels;
}

std::vector<std::size_t> eo_rows_labelled(const std::vector<std::int64_t> &labels,
                                          std::int64_t label) {
    return rows_where(labels.size(), [&](std::size_t i) { return labels[i] == label; });
}

std::vector<std::size_t> eo_rows_at_most(const std::vector<double> &values, double limit) {
    return rows_where(values.size(), [&](std::size_t i) { return values[i] <= limit; });
}

std::vector<std::size_t> eo_rows_at_least(const std::vector<double> &values, double limit) {
    return rows_where(values.size(), [&](std::size_t i) { return values[i] >= limit; });
}

std::size_t eo_count_inside(const std::vector<double> &values, double lower, double upper) {
    std::size_t n = 0;
    // Strict bounds: a value equal to a limit is not counted, and NaN fails both comparisons.
    for (double v : values) n += (lower < v && v < upper) ? 1 : 0;
    return n;
}

double eo_drawn_time(double time, double max_time) { return time > max_time ? max_time : time; }

EoCentroid eo_centroid(const std::vector<double> &times, const std::vector<double> &values,
                       const std::vector<std::size_t> &rows, double max_time) {
    std::vector<double> drawn, picked;
    double earliest = std::numeric_limits<double>::infinity();
    for (std::size_t i : rows) {
        drawn.push_back(eo_drawn_time(times[i], max_time));
        picked.push_back(values[i]);
        const double t = drawn.back();
        // A NaN fails t < earliest, so only the isnan test carries it on; with no rows, earliest
        // stays infinite and both means divide 0 by 0.
        if (std::isnan(t) || t < earliest) earliest = t;  // once NaN, it stays NaN
    }
    return {eo_mean(drawn.data(), drawn.size()), eo_mean(picked.data(), picked.size()), earliest};
}

}  // namespace zelorv::numeric
