// The shape-preserving piecewise cubic Hermite interpolant (PCHIP) through a curve's samples.
//
// Every slope, coefficient, evaluation and integral is formed with the same floating-point
// operations, in the same order, as SciPy's PchipInterpolator, so the scalar curve operations give
// the very numbers a SciPy interpolant gives, without building one per call. Slopes are local (a
// sample's slope depends on its two neighbours only), so a value needs the two slopes of its piece
// and an integral the slopes of the pieces it covers; nothing is computed for the rest.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace zelorv::numeric {

class Pchip {
  public:
    // Takes the sample times and values. std::invalid_argument, with SciPy's message, for fewer
    // than two samples, columns of different length, a time or value that is not finite, times
    // that do not strictly increase, or a slope at a sample that is not finite.
    Pchip(std::vector<double> x, std::vector<double> y);

    std::size_t size() const { return x_.size(); }

    // The value at t; the first and last pieces extend beyond the samples, NaN gives NaN.
    double operator()(double t) const;

    // The exact integral from a to b (negated when b < a), extended pieces included.
    // std::invalid_argument when a bound is NaN.
    double integrate(double a, double b) const;

    // Slope of the interpolant at sample k.
    double slope(std::size_t k) const;

    // Power-basis coefficients of piece i (samples i and i+1), highest power first:
    // p(s) = c[0] s^3 + c[1] s^2 + c[2] s + c[3], with s the time since sample i.
    std::array<double, 4> piece(std::size_t i) const;

  private:
    // Slope at sample k, with the chord slopes taken from m(i).
    template <typename Secant>
    double slope_with(std::size_t k, Secant m) const;
    // The slopes d at the samples first to last, and the chord slopes m of the pieces from
    // first on.
    void slopes(std::size_t first, std::size_t last, std::vector<double> &m,
                std::vector<double> &d) const;
    // The piece that holds t: the first below the samples, the last above and at the last time;
    // -1 for NaN.
    std::ptrdiff_t interval(double t) const;

    std::vector<double> x_;
    std::vector<double> y_;
};

}  // namespace zelorv::numeric
