"""The native PCHIP core behind getyvalue, getvt, getintegral and getaverage agrees with SciPy's
PchipInterpolator built from the same float32 samples."""
import re

import numpy as np
import pandas as pd
import pytest
from scipy import interpolate

from test_curve_analysis import held_curve


def generated_curves():
    """Curves of the shapes that trouble PCHIP: uneven spacing, flat stretches, repeated values,
    sign changes, spikes, steps, tiny and huge scales, and the fewest samples."""
    rng = np.random.default_rng(20260301)
    curves = []
    for i in range(120):
        n = int(rng.choice([2, 3, 4, 7, 50, 400]))
        x = np.cumsum(rng.exponential(1.0, n) + 1e-3) * rng.choice([1e-3, 1.0, 1e3]) - 5
        kind = i % 6
        if kind == 0:    # smooth, noisy
            y = np.sin(np.linspace(0, 6, n)) * 500 + rng.normal(0, 5, n)
        elif kind == 1:  # flat stretches and repeated values
            y = rng.integers(-2, 3, n) * 100.0
        elif kind == 2:  # monotone steps
            y = np.cumsum(rng.integers(0, 2, n)) * 7.5
        elif kind == 3:  # spikes on zero
            y = np.where(rng.random(n) < 0.1, rng.normal(0, 1e3, n), 0.0)
        elif kind == 4:  # tiny values
            y = rng.normal(0, 1e-6, n)
        else:            # cavity-pressure-like hump
            t = np.linspace(0, 1, n)
            y = 800 * t ** 2 * np.exp(-8 * t) * 50
        curves.append((x.astype(np.float32), y.astype(np.float32)))
    return [(x, y) for x, y in curves if np.all(np.diff(x) > 0)]


def times(x, rng):
    """The samples, the midpoints, exact ends and times beyond either end."""
    span = float(x[-1] - x[0])
    mids = (x[1:].astype(float) + x[:-1]) / 2
    outside = np.array([x[0] - span, x[0] - 1e-3 * span, x[-1] + 1e-3 * span, x[-1] + span])
    return np.concatenate([x, mids, outside, rng.uniform(x[0], x[-1], 20)])


def fixture_curves(db):
    rows = db.execute("SELECT CurveDataValues FROM CurveData ORDER BY CurveDataID LIMIT 8")
    for blob, in rows:
        xy = np.frombuffer(blob, dtype="<f4").reshape(-1, 2)
        yield xy[:, 0], xy[:, 1]


def agreement(x, y, rng):
    curve, ref = held_curve(x, y), interpolate.pchip(x, y)
    scale = max(float(np.max(np.abs(y))), 1e-30)
    t = times(x, rng)
    np.testing.assert_allclose(curve.getyvalue(t), ref(t), rtol=1e-12, atol=1e-12 * scale)
    assert curve.getvt(float(t[-1])).Vt == pytest.approx(ref(t[-1]).item(), rel=1e-12,
                                                         abs=1e-12 * scale)
    span = float(x[-1] - x[0])
    bounds = list(rng.uniform(x[0] - 0.2 * span, x[-1] + 0.2 * span, (6, 2)))
    bounds += [(x[0], x[-1]), (x[-1], x[0]), (x[2 % len(x)], x[2 % len(x)])]
    for a, b in bounds:
        a, b = float(a), float(b)
        want = float(ref.integrate(a, b))
        got = curve.getintegral(a, b).Integral
        assert got == pytest.approx(want, rel=1e-10, abs=1e-10 * scale * span)
        if a != b:
            assert curve.getaverage(a, b).Average == pytest.approx(want / (b - a), rel=1e-10,
                                                                   abs=1e-10 * scale)


def test_values_and_integrals_agree_with_scipy_on_generated_curves():
    rng = np.random.default_rng(7)
    curves = generated_curves()
    assert len(curves) > 100
    for x, y in curves:
        agreement(x, y, rng)


def test_values_and_integrals_agree_with_scipy_on_monitoring_curves(db):
    rng = np.random.default_rng(11)
    for x, y in fixture_curves(db):
        agreement(x, y, rng)


@pytest.mark.parametrize("x, y", [
    ([0, 1], [3, 7]),                # two samples: a straight line, also beyond the ends
    ([0, 1, 3], [0, 10, 0]),         # a peak: level tangent, end slopes held back
    ([0, 0.1, 5], [0, 10, 10.5]),    # very uneven spacing
    ([0, 1, 2, 3], [5, 5, 5, 5]),    # flat throughout
    ([0, 1, 2, 3, 4], [0, 3, 3, 3, 9]),
])
def test_small_curves_agree_with_scipy_to_the_last_bit(x, y):
    x, y = np.float32(x), np.float32(y)
    curve, ref = held_curve(x, y), interpolate.pchip(x, y)
    t = np.linspace(float(x[0]) - 2, float(x[-1]) + 2, 57)
    np.testing.assert_array_equal(curve.getyvalue(t), ref(t))
    for a, b in [(-2, 1), (0.5, float(x[-1]) + 2), (float(x[-1]), 0)]:
        assert curve.getintegral(a, b).Integral == float(ref.integrate(a, b))


@pytest.mark.parametrize("bound, error", [
    (float("nan"), ValueError),   # as SciPy: such bounds are not in order
    ("1.0", TypeError),
    (None, TypeError),
])
def test_integral_bounds_that_are_no_numbers(bound, error):
    curve = held_curve([0, 1, 2], [0, 1, 0])
    with pytest.raises(error):
        curve.getintegral(bound, 1)
    with pytest.raises(error):
        curve.getaverage(0, bound)


def test_a_nan_time_gives_nan_and_infinite_bounds_give_what_scipy_gives():
    x, y = np.float32([0, 1, 2]), np.float32([0, 1, 3])
    curve, ref = held_curve(x, y), interpolate.pchip(x, y)
    assert np.isnan(curve.getvt(float("nan")).Vt)
    for a, b in [(-np.inf, 1), (0, np.inf)]:
        np.testing.assert_equal(curve.getintegral(a, b).Integral, float(ref.integrate(a, b)))


@pytest.mark.parametrize("x, y", [
    ([-1.7e308, 0, 1.7e308], [0, 1, 2]),    # steps whose weights overflow
    ([0, 1, 2], [-1.7e308, 1.7e308, 0]),    # a rise that overflows
    ([0, 1e-320, 1], [0, 1e10, 0]),         # a step so small that its chord overflows
])
@pytest.mark.filterwarnings("ignore::RuntimeWarning")
def test_finite_samples_with_slopes_that_overflow_fail_as_scipy_fails(x, y):
    with pytest.raises(ValueError) as ref:
        interpolate.PchipInterpolator(x, y)
    curve = held_curve([0, 1], [0, 1])
    curve.data = pd.DataFrame({"X": np.float64(x), "Y": np.float64(y)})
    for call in (lambda: curve.getvt(0.5), lambda: curve.getintegral(0, 1),
                 lambda: curve.getfeature(1, 0, 2)):
        with pytest.raises(ValueError, match=re.escape(str(ref.value))):
            call()
