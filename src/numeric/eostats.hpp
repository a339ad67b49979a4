// Statistics of a series of EO values: mean and population standard deviation, proposed limits,
// Cp and Cpk. Sums follow numpy's own summation order, so the figures agree bit for bit with
// what a script computes from the same values with numpy.
#pragma once

#include <cstddef>

namespace zelorv::numeric {

struct EoMoments {
    double mean;
    // Population form: the root of the mean squared deviation (divided by n, not n - 1).
    double sd;
};

EoMoments eo_moments(const double *values, std::size_t n);
double eo_mean(const double *values, std::size_t n);

struct EoLimits {
    double lower;
    double upper;
};

// The limits proposed for values of mean `mu` and deviation `sd`: widened on each side by the
// share `tolerance` of the mean, `sigma` deviations and a fixed one percent of the mean, shifted
// by `ma`, and rounded to whole numbers with halves going to the even neighbour.
EoLimits eo_limits(double mu, double sd, double tolerance, double sigma, double ma);

// Cpk: the smaller one-sided capability, the upper one when they are equal or not comparable.
double eo_cpk(double mu, double sd, double lower, double upper);
double eo_cp(double sd, double lower, double upper);

}  // namespace zelorv::numeric
