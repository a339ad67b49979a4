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

// One-sided three-point slope at an end sample, held back where it would overshoot.
double end_slope(double h0, double h1, double m0, double m1) {
    const double d = ((2 * h0 + h1) * m0 - h0 * m1) / (h0 + h1);
    if (sign(d) != sign(m0)) return 0.0;
    if (sign(m0) != sign(m1) && std::fabs(d) > 3. * std::fabs(m0)) return 3. * m0;
    return d;
}

// The helpers of the loops below have internal linkage so that the compiler may inline them:
// it never inlines a function that a shared library exports, and the loops then stay scalar.

// Slope of the chord between samples i and i + 1.
double chord(const std::vector<double> &x, const std::vector<double> &y, std::size_t i) {
    return (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
}

// Power-basis coefficients of piece i, highest power first, from its chord slope m and the
// slopes d0, d1 at its ends.
std::array<double, 4> coefficients(const std::vector<double> &x, const std::vector<double> &y,
                                   std::size_t i, double m, double d0, double d1) {
    const double dx = x[i + 1] - x[i];
    const double t = (d0 + d1 - 2 * m) / dx;
    return {t / dx, (m - d0) / dx - t, d0, y[i]};
}

// Slope at an inner sample: the weighted harmonic mean of the chords on either side, or a level
// tangent where the sample is a local extremum or borders a flat piece. Both are worked out and
// one is picked, without a branch, so that a run of samples is computed in vector registers; the
// mean's division by a zero chord is discarded.
double inner_slope(double h0, double h1, double m0, double m1) {
    const double w1 = 2 * h1 + h0, w2 = h1 + 2 * h0;
    const double harmonic = 1.0 / ((w1 / m0 + w2 / m1) / (w1 + w2));
    const bool same_sign = (m0 > 0 && m1 > 0) || (m0 < 0 && m1 < 0);
    return same_sign ? harmonic : 0.0;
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

// The three checks of the samples, made in one pass over both columns: they hold for nearly
// every curve, and the failure reported is still the first in SciPy's order. The pass runs in
// four independent lanes, so that the work on neighbouring samples overlaps. v - v is 0 for a
// finite v and NaN otherwise, and a NaN survives the sums; the times increase when the smallest
// step between them is positive.
struct SampleCheck {
    bool finite_x, finite_y, increasing;
    double smallest_step, largest_y;
};

SampleCheck check_samples(const std::vector<double> &x, const std::vector<double> &y) {
    constexpr std::size_t lanes = 4;
    std::array<double, lanes> fx{}, fy{}, step, top{};
    step.fill(std::numeric_limits<double>::infinity());
    auto take = [&](std::size_t i, std::size_t lane) {
        fx[lane] += x[i] - x[i];
        fy[lane] += y[i] - y[i];
        const double d = x[i] - x[i - 1];
        step[lane] = d < step[lane] ? d : step[lane];
        const double a = std::fabs(y[i]);
        top[lane] = a > top[lane] ? a : top[lane];
    };
    const std::size_t n = x.size();
    std::size_t i = 1;
    for (; i + lanes <= n; i += lanes)
        for (std::size_t lane = 0; lane < lanes; ++lane) take(i + lane, lane);
    for (; i < n; ++i) take(i, 0);
    fx[0] += x[0] - x[0];
    fy[0] += y[0] - y[0];
    auto sum = [](const std::array<double, lanes> &v) { return (v[0] + v[1]) + (v[2] + v[3]); };
    const double smallest = std::min(std::min(step[0], step[1]), std::min(step[2], step[3]));
    const double largest = std::max({std::fabs(y[0]), top[0], top[1], top[2], top[3]});
    return {sum(fx) == 0, sum(fy) == 0, smallest > 0, smallest, largest};
}

// Within these bounds no chord exceeds 2e200 and no slope's products exceed 1e302, so every
// slope is finite; only curves beyond them need their slopes worked out to know.
bool slopes_plainly_finite(const std::vector<double> &x, const SampleCheck &check) {
    constexpr double large = 1e100, small = 1e-100;
    const double largest_x = std::max(std::fabs(x.front()), std::fabs(x.back()));
    return largest_x < large && check.largest_y < large && check.smallest_step > small;
}

}  // namespace

Pchip::Pchip(std::vector<double> x, std::vector<double> y) : x_(std::move(x)), y_(std::move(y)) {
    if (x_.size() < 2) throw std::invalid_argument("`x` must contain at least 2 elements.");
    if (x_.size() != y_.size())
        throw std::invalid_argument(
            "The length of `y` along `axis`=0 doesn't match the length of `x`");
    const SampleCheck check = check_samples(x_, y_);
    if (!check.finite_x) throw std::invalid_argument("`x` must contain only finite values.");
    if (!check.finite_y) throw std::invalid_argument("`y` must contain only finite values.");
    if (!check.increasing) throw std::invalid_argument("`x` must be strictly increasing sequence.");
    // Finite but extreme samples can still give slopes that overflow; the interpolant's values
    // would then be NaN, so such curves are refused as the reference interpolant refuses them.
    if (slopes_plainly_finite(x_, check)) return;
    std::vector<double> m, d;
    slopes(0, x_.size() - 1, m, d);
    double finite = 0.0;
    for (const double v : d) finite += v - v;
    if (finite != 0.0) throw std::invalid_argument("`dydx` must contain only finite values.");
}

template <typename Secant>
double Pchip::slope_with(std::size_t k, Secant m) const {
    const std::size_t n = x_.size();
    auto h = [this](std::size_t i) { return x_[i + 1] - x_[i]; };
    // Two samples: the chord itself.
    if (n == 2) return m(0);
    if (k == 0) return end_slope(h(0), h(1), m(0), m(1));
    if (k == n - 1) return end_slope(h(n - 2), h(n - 3), m(n - 2), m(n - 3));
    return inner_slope(h(k - 1), h(k), m(k - 1), m(k));
}

double Pchip::slope(std::size_t k) const {
    return slope_with(k, [this](std::size_t i) { return chord(x_, y_, i); });
}

void Pchip::slopes(std::size_t first, std::size_t last, std::vector<double> &m,
                   std::vector<double> &d) const {
    // Each chord serves the slopes of both its ends, so it is worked out once; m holds the
    // chords from the piece before `first` (the slope at `first` needs it) up to `last`.
    const std::size_t n = x_.size();
    const std::size_t lo = first == 0 ? 0 : first - 1;
    const std::size_t hi = std::min(last, n - 2);
    m.resize(hi - lo + 1);
    for (std::size_t i = lo; i <= hi; ++i) m[i - lo] = chord(x_, y_, i);
    d.resize(last - first + 1);
    auto cached = [&m, lo](std::size_t i) { return m[i - lo]; };
    // The end samples have rules of their own; the inner ones share one formula.
    if (first == 0) d.front() = slope_with(0, cached);
    if (last == n - 1) d.back() = slope_with(n - 1, cached);
    for (std::size_t k = std::max<std::size_t>(first, 1); k <= std::min(last, n - 2); ++k)
        d[k - first] = inner_slope(x_[k] - x_[k - 1], x_[k + 1] - x_[k], cached(k - 1), cached(k));
    if (lo < first) m.erase(m.begin());
}

std::array<double, 4> Pchip::piece(std::size_t i) const {
    return coefficients(x_, y_, i, chord(x_, y_, i), slope(i), slope(i + 1));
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
    // The share of each piece: the first from a, the last up to b, those between whole. The
    // whole pieces are worked out side by side; the shares are then added in order.
    auto share = [&](std::size_t i, double from, double to) {
        const auto c = coefficients(x_, y_, i, m[i - first], d[i - first], d[i - first + 1]);
        return antiderivative(c, to) - antiderivative(c, from);
    };
    std::vector<double> shares(last - first + 1);
    for (std::size_t i = first + 1; i < last; ++i)
        shares[i - first] = share(i, 0.0, x_[i + 1] - x_[i]);
    if (first == last) {
        shares.front() = share(first, a - x_[first], b - x_[first]);
    } else {
        shares.front() = share(first, a - x_[first], x_[first + 1] - x_[first]);
        shares.back() = share(last, 0.0, b - x_[last]);
    }
    double total = 0.0;
    for (const double part : shares) total = total + part;
    return total * sign;
}

}  // namespace zelorv::numeric
