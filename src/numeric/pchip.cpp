#include "numeric/pchip.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace zelorv::numeric {

namespace {

// numpy's sign: -1, 0 or 1, and NaN for NaN, so that a NaN compares unequal to every sign.
double sign(double v) {
    if (std::isnan(v)) return v;
    return double((v > 0) - (v < 0));
}

bool finite(double v) { return v - v == 0; }

// One-sided three-point slope at an end sample, held back where it would overshoot.
double end_slope(double h0, double h1, double m0, double m1) {
    const double d = ((2 * h0 + h1) * m0 - h0 * m1) / (h0 + h1);
    if (sign(d) != sign(m0)) return 0.0;
    if (sign(m0) != sign(m1) && std::fabs(d) > 3. * std::fabs(m0)) return 3. * m0;
    return d;
}

// The local polynomial at s, and its antiderivative that is 0 at s = 0, summed term by term from
// the constant up as the reference evaluation does.
double value(const std::array<double, 4> &c, double s) {
    double res = 0.0, z = 1.0;
    for (int kp = 0; kp < 4; ++kp) {
        res = res + c[3 - kp] * z;
        if (kp < 3) z *= s;
    }
    return res;
}

double antiderivative(const std::array<double, 4> &c, double s) {
    double res = 0.0, z = s;
    for (int kp = 0; kp < 4; ++kp) {
        const double prefactor = 1.0 / (kp + 1);
        res = res + c[3 - kp] * z * prefactor;
        if (kp < 3) z *= s;
    }
    return res;
}

}  // namespace

Pchip::Pchip(std::vector<double> x, std::vector<double> y) : x_(std::move(x)), y_(std::move(y)) {
    if (x_.size() < 2) throw std::invalid_argument("`x` must contain at least 2 elements.");
    if (x_.size() != y_.size())
        throw std::invalid_argument(
            "The length of `y` along `axis`=0 doesn't match the length of `x`");
    // One pass without an early exit for all three checks: they hold for nearly every curve,
    // and the failure that is reported is still the first in SciPy's order.
    std::size_t bad_x = !finite(x_[0]), bad_y = !finite(y_[0]), backwards = 0;
    for (std::size_t i = 1; i < x_.size(); ++i) {
        bad_x += !finite(x_[i]);
        bad_y += !finite(y_[i]);
        backwards += !(x_[i] - x_[i - 1] > 0);
    }
    if (bad_x) throw std::invalid_argument("`x` must contain only finite values.");
    if (bad_y) throw std::invalid_argument("`y` must contain only finite values.");
    if (backwards) throw std::invalid_argument("`x` must be strictly increasing sequence.");
}

double Pchip::secant(std::size_t i) const { return (y_[i + 1] - y_[i]) / (x_[i + 1] - x_[i]); }

template <typename Secant>
double Pchip::slope_with(std::size_t k, Secant m) const {
    const std::size_t n = x_.size();
    auto h = [this](std::size_t i) { return x_[i + 1] - x_[i]; };
    // Two samples: the chord itself.
    if (n == 2) return m(0);
    if (k == 0) return end_slope(h(0), h(1), m(0), m(1));
    if (k == n - 1) return end_slope(h(n - 2), h(n - 3), m(n - 2), m(n - 3));
    const double m0 = m(k - 1), m1 = m(k);
    // A local extremum or a flat neighbour: a level tangent keeps the shape.
    if (sign(m1) != sign(m0) || m1 == 0 || m0 == 0) return 0.0;
    const double w1 = 2 * h(k) + h(k - 1), w2 = h(k) + 2 * h(k - 1);
    const double whmean = (w1 / m0 + w2 / m1) / (w1 + w2);
    return 1.0 / whmean;
}

double Pchip::slope(std::size_t k) const {
    return slope_with(k, [this](std::size_t i) { return secant(i); });
}

void Pchip::slopes(std::size_t first, std::size_t last, std::vector<double> &m,
                   std::vector<double> &d) const {
    // Each chord serves the slopes of both its ends, so it is worked out once; m holds the
    // chords from the piece before `first` (the slope at `first` needs it) up to `last`.
    const std::size_t lo = first == 0 ? 0 : first - 1;
    const std::size_t hi = std::min(last, x_.size() - 2);
    m.resize(hi - lo + 1);
    for (std::size_t i = lo; i <= hi; ++i) m[i - lo] = secant(i);
    d.resize(last - first + 1);
    auto cached = [&m, lo](std::size_t i) { return m[i - lo]; };
    for (std::size_t k = first; k <= last; ++k) d[k - first] = slope_with(k, cached);
    if (lo < first) m.erase(m.begin());
}

std::array<double, 4> Pchip::piece(std::size_t i, double chord, double d0, double d1) const {
    const double dx = x_[i + 1] - x_[i];
    const double t = (d0 + d1 - 2 * chord) / dx;
    return {t / dx, (chord - d0) / dx - t, d0, y_[i]};
}

std::array<double, 4> Pchip::piece(std::size_t i) const {
    return piece(i, secant(i), slope(i), slope(i + 1));
}

std::ptrdiff_t Pchip::interval(double t) const {
    const std::size_t n = x_.size();
    if (std::isnan(t)) return -1;
    if (t <= x_[0]) return 0;
    if (t >= x_[n - 1]) return std::ptrdiff_t(n - 2);
    return std::upper_bound(x_.begin(), x_.end(), t) - x_.begin() - 1;
}

double Pchip::operator()(double t) const {
    const std::ptrdiff_t i = interval(t);
    if (i < 0) return std::numeric_limits<double>::quiet_NaN();
    return value(piece(std::size_t(i)), t - x_[std::size_t(i)]);
}

double Pchip::integrate(double a, double b) const {
    double sign = 1.0;
    if (b < a) {
        std::swap(a, b);
        sign = -1.0;
    }
    if (!(b >= a)) throw std::invalid_argument("Integral bounds not in order");
    const auto first = std::size_t(interval(a)), last = std::size_t(interval(b));
    std::vector<double> m, d;
    slopes(first, last + 1, m, d);
    double total = 0.0;
    for (std::size_t i = first; i <= last; ++i) {
        const auto c = piece(i, m[i - first], d[i - first], d[i - first + 1]);
        const double upper = antiderivative(c, i == last ? b - x_[i] : x_[i + 1] - x_[i]);
        const double lower = antiderivative(c, i == first ? a - x_[i] : 0.0);
        total = total + (upper - lower);
    }
    return total * sign;
}

}  // namespace zelorv::numeric
