/*
 * Repeats numpy's summation order so that means and deviations match a numpy script: sum cuts the
 * array into 8192-element buffers, each summed pairwise down to blocks kept in eight running
 * partial sums, and eo_moments builds on those sums while the limits and capabilities use its
 * results.
 */
#include "numeric/eostats.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zelorv::numeric {

namespace {

// numpy reduces a float64 array in buffers of this many elements.
constexpr std::size_t kReduceBuffer = 8192;
// Below this length numpy sums eight running partial sums instead of splitting further.
constexpr std::size_t kPairwiseBlock = 128;

double pairwise_sum(const double *a, std::size_t n) {
    if (n < 8) {
        double res = 0.0;
        for (std::size_t i = 0; i < n; ++i) res += a[i];
        return res;
    }
    if (n <= kPairwiseBlock) {
        double r[8];
        std::copy(a, a + 8, r);
        std::size_t i = 8;
        for (; i < n - n % 8; i += 8)
            for (std::size_t j = 0; j < 8; ++j) r[j] += a[i + j];
        double res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
        for (; i < n; ++i) res += a[i];
        return res;
    }
    std::size_t half = n / 2;
    // Halves are cut at a multiple of eight, e.g. n = 300 splits into 144 and 156.
    half -= half % 8;
    return pairwise_sum(a, half) + pairwise_sum(a + half, n - half);
}

double sum(const double *a, std::size_t n) {
    double total = 0.0;
    for (std::size_t start = 0; start < n; start += kReduceBuffer)
        total += pairwise_sum(a + start, std::min(kReduceBuffer, n - start));
    return total;
}

}  // namespace

double eo_mean(const double *values, std::size_t n) {
    // An empty series divides 0 by 0 and gives NaN.
    return sum(values, n) / static_cast<double>(n);
}

EoMoments eo_moments(const double *values, std::size_t n) {
    const double mu = eo_mean(values, n);
    std::vector<double> squares(values, values + n);
    for (double &v : squares) v = (v - mu) * (v - mu);
    return {mu, std::sqrt(sum(squares.data(), n) / static_cast<double>(n))};
}

EoLimits eo_limits(double mu, double sd, double tolerance, double sigma, double ma) {
    // Example: mu 100, sd 2, tolerance 0.05, sigma 3, ma 0: t is 11, delta 1, limits 88 and 112.
    const double t = (mu * tolerance) + (sd * sigma);
    const double delta = mu * 0.01;
    // nearbyint rounds to the nearest whole number, halves to even, in the default rounding mode.
    return {std::nearbyint(((mu - t) - delta) + ma), std::nearbyint(((mu + t) + delta) + ma)};
}

double eo_cpk(double mu, double sd, double lower, double upper) {
    // A zero sd divides by zero, giving infinities or NaN rather than an exception.
    const double cpu = (upper - mu) / (3 * sd);
    const double cpl = (mu - lower) / (3 * sd);
    return cpl < cpu ? cpl : cpu;
}

double eo_cp(double sd, double lower, double upper) { return (upper - lower) / (6 * sd); }

}  // namespace zelorv::numeric
