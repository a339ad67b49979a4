import math
import re

import numpy as np
import pandas as pd
import pytest

import zelorv


def fitted(values, **settings):
    return zelorv.EO(**settings)(np.array(values, dtype=float))


# (values, constructor settings, getlimit arguments, limits expected from that call)
LIMIT_CASES = [
    ([10, 12], {}, None, (7, 15)),
    ([10, 12], {"ma": 5}, None, (12, 20)),
    ([10, 12], {"tolerance": 0}, None, (7, 15)),  # the constructor falls back on any false value
    ([10, 12], {"sigma": 0}, None, (7, 15)),
    ([10, 12], {}, {"tolerance": 0}, (8, 14)),  # getlimit uses a given 0 as it is
    ([10, 12], {}, {"sigma": 0, "ma": 0}, (10, 12)),  # 9.89 and 12.11
    ([50, 50, 50], {}, None, (44, 56)),  # 44.5 and 55.5: halves go to the even neighbour
    ([-25, -25], {"tolerance": 0.2, "sigma": 1}, None, (-20, -30)),  # -19.75 and -30.25
    ([0, 0], {}, {"ma": -2.5}, (-2, -2)),
    ([0, 0], {}, {"ma": 3.5}, (4, 4)),
]


@pytest.mark.parametrize("values, settings, arguments, expected", LIMIT_CASES)
def test_proposed_limits(values, settings, arguments, expected):
    eo = fitted(values, **settings)
    if arguments is None:
        assert (eo.ya, eo.yb) == expected
        assert type(eo.ya) is int and type(eo.yb) is int
    else:
        stored = (eo.ya, eo.yb)
        assert eo.getlimit(**arguments) == expected
        assert (eo.ya, eo.yb) == stored  # proposing other limits changes nothing


def test_worked_example_figures():
    eo = fitted([10, 12])
    assert eo.getcpk() == pytest.approx(4 / 3) and eo.getcp() == pytest.approx(4 / 3)
    assert (eo.abstolerance, eo.center, eo.getcl(), eo.getk()) == (4.0, 11.0, 11.0, 0.0)

    spread = fitted([10, 12, 20])
    assert spread.getcpk(10, 20) == pytest.approx((14 - 10) / (3 * math.sqrt(56 / 3)))
    assert round(spread.getcpk(10, 20), 2) == 0.31
    assert round(spread.getcp(10, 20), 2) == 0.39
    assert (spread.ya, spread.yb) == fitted([10, 12, 20]).getlimit()


def test_cpk_takes_the_upper_side_when_the_sides_are_equal_or_not_comparable():
    eo = fitted([10, 12])
    # Symmetric limits: cpl == cpu, and the upper one is returned (same value, sign of -0.0 aside).
    assert eo.getcpk(8, 14) == eo.getcp(8, 14) == 1.0
    flat = fitted([50, 50, 50])
    # sd 0: cpl is nan when the lower limit equals the mean, so cpu (inf) is returned
    assert flat.getcpk(50, 56) == math.inf
    assert math.isnan(flat.getcpk(44, 50))
    assert flat.getcp() == math.inf


def test_statistics_agree_with_numpy_on_long_series():
    rng = np.random.default_rng(5)
    for n in (2, 7, 8, 9, 127, 129, 1000, 8192, 8193, 20000):
        values = rng.normal(480.0, 37.0, n) * rng.uniform(0.5, 3.0)
        eo = zelorv.EO()(values)
        mu, sd = values.mean(), values.std()
        assert eo.getcp(0, 1) == 1 / (6 * sd)
        assert eo.getcpk(mu - 3 * sd, 1e9) == (mu - (mu - 3 * sd)) / (3 * sd)
        t = mu * 0.1 + sd * 3
        assert (eo.ya, eo.yb) == (round(mu - t - mu * 0.01), round(mu + t + mu * 0.01))


def test_values_of_any_array_like():
    expected = (7, 15)
    for values in ([10, 12], (10, 12), pd.Series([10.0, 12.0]), np.array([[10], [12]]),
                   pd.DataFrame({"Ypeak": [10.0, 12.0]})):
        assert (zelorv.EO()(values).ya, zelorv.EO()(values).yb) == expected


@pytest.mark.parametrize("values, shape", [
    (pd.DataFrame({"Ypeak": [10.0, 12.0], "Pchip": [300.0, 310.0]}), "(2, 2)"),
    (np.array([[10.0, 12.0]]), "(1, 2)"),
    ([[10, 300], [12, 310], [11, 305]], "(3, 2)"),
    (np.ma.masked_array([[10.0, 300.0], [12.0, 310.0]], mask=[[0, 1], [0, 1]]), "(2, 2)"),
], ids=["table", "row", "pairs", "masked"])
def test_values_of_several_columns_are_refused_not_pooled(values, shape):
    message = "`data` must be 1-dimensional or one column: the EO values have shape " + shape
    for operation in (lambda eo: eo(values), lambda eo: eo.getcp(1, 2),
                      lambda eo: eo.getcpk(1, 2)):
        eo = zelorv.EO()
        eo.data = values
        with pytest.raises(ValueError, match=re.escape(message)):
            operation(eo)


def test_calling_again_replaces_data_and_limits():
    eo = zelorv.EO(ma=5)
    assert eo([10, 12]) is eo
    eo([50, 50, 50])
    assert (eo.ya, eo.yb) == (50, 60)  # 49.5 and 60.5: the EO's own shift again


def test_operations_read_the_attributes_as_they_stand():
    eo = fitted([10, 12])
    eo.ya, eo.yb, eo.ma = 7, 16, 3
    assert (eo.abstolerance, eo.center, eo.getcl()) == (4.5, 11.5, 8.5)
    assert eo.getk() == pytest.approx(3 / 4.5)
    assert eo.getcp() == pytest.approx(9 / 6)
    eo.tolerance = 0
    assert eo.getlimit() == (11, 17)  # 8.89 + 3 and 13.11 + 3


@pytest.mark.parametrize("proposed, outcome", [
    ((1, 2), (1, 2)),
    (iter([3, 4]), (3, 4)),
    ((1, 2, 3), ValueError("too many values to unpack (expected 2)")),
    ([1], ValueError("not enough values to unpack (expected 2, got 1)")),
    (5, TypeError("cannot unpack non-iterable int object")),
])
def test_a_replaced_getlimit_is_used_by_the_call(proposed, outcome):
    class Fixed(zelorv.EO):
        def getlimit(self, tolerance=None, sigma=None, ma=None):
            return proposed

    eo = Fixed()
    if isinstance(outcome, Exception):
        with pytest.raises(type(outcome), match=re.escape(str(outcome))):
            eo([10, 12])
        assert not hasattr(eo, "ya")  # the limits are taken together or not at all
    else:
        assert eo([10, 12]) is eo and (eo.ya, eo.yb) == outcome


def test_failures_before_the_first_call():
    eo = zelorv.EO()
    assert eo.data is None and not hasattr(eo, "ya")
    for operation in (eo.getlimit, eo.getcpk, eo.getcp, eo.getabstolerance, eo.getcenter,
                      eo.getcl, eo.getk, lambda: eo.center, lambda: eo.abstolerance,
                      lambda: eo.getcpk(1, 2), lambda: eo.getcp(1, 2),
                      # the missing values are what fails, before the settings are used as numbers
                      lambda: zelorv.EO(tolerance="wide").getlimit(),
                      lambda: eo.getcpk("low", "high"), lambda: eo.getcp(yb="high")):
        with pytest.raises(AttributeError):
            operation()


@pytest.mark.parametrize("operation, missing", [
    (lambda eo: eo.getabstolerance(), "yb"), (lambda eo: eo.abstolerance, "yb"),
    (lambda eo: eo.getcenter(), "ya"), (lambda eo: eo.center, "ya"),
    (lambda eo: eo.getcl(), "ya"), (lambda eo: eo.getk(), "yb"),
])
def test_the_first_limit_the_formula_reads_is_the_one_named(operation, missing):
    with pytest.raises(AttributeError, match="'%s'" % missing):
        operation(zelorv.EO())


def numpy_refusal(values):
    """The error numpy's mean or standard deviation raises for `values`."""
    try:
        np.mean(values), np.std(values)
    except TypeError as e:
        return e


@pytest.mark.parametrize("values", [
    ["123", "456"], np.array(["10", "12"]), [b"10", b"12"], ["10", 12], [10, None],
    np.array(["2026-03-01", "2026-03-02"], dtype="datetime64[D]"),
    np.array([10, 12], dtype="timedelta64[s]"),
], ids=["texts", "text-array", "bytes", "mixed", "none", "datetime64", "timedelta64"])
def test_values_numpy_refuses_are_refused_with_its_error(values):
    expected = numpy_refusal(values)
    for operation in (lambda eo: eo(values), lambda eo: eo.getcp(1, 2)):
        eo = zelorv.EO()
        eo.data = values
        with pytest.raises(type(expected), match=re.escape(str(expected))):
            operation(eo)


@pytest.mark.parametrize("values", [[10 + 2j, 12], np.array([10, 12], dtype=complex)])
def test_complex_values_give_no_limits(values):
    with pytest.raises(TypeError, match="complex"):
        zelorv.EO()(values)


def test_a_masked_array_is_taken_without_its_masked_values():
    values = np.ma.masked_array([10.0, 12.0, 1e6, -1e6], mask=[0, 0, 1, 1])
    eo = zelorv.EO()(values)
    assert (eo.ya, eo.yb) == (7, 15)
    assert eo.getcp() == pytest.approx(4 / 3) and eo.getcpk() == pytest.approx(4 / 3)


@pytest.mark.parametrize("values, settings, error, message", [
    ([], {}, ValueError, "no values"),
    # The column of a table without rows: objects, or floats.
    (pd.Series([], dtype=object), {}, ValueError, "no values"),
    (pd.Series([], dtype=float), {}, ValueError, "no values"),
    (np.ma.masked_array([1.0, 2.0], mask=[1, 1]), {}, ValueError, "no values"),
    ([1.0, float("nan")], {}, ValueError, "values hold NaN"),
    ([1.0, float("inf")], {}, ValueError, "infinite"),
    ([10, 12], {"tolerance": float("nan")}, ValueError, "tolerance, sigma or ma"),
    ([10, 12], {"ma": float("inf")}, OverflowError, "tolerance, sigma or ma"),
], ids=["empty", "empty-column", "empty-float-column", "all-masked", "nan", "infinite",
        "nan-setting", "infinite-setting"])
def test_limits_that_are_not_finite_fail_as_round_does_and_say_why(values, settings, error,
                                                                    message):
    with pytest.raises(error, match=message):
        zelorv.EO(**settings)(values)


def test_equal_limits_make_getk_fail():
    eo = fitted([10, 12])
    eo.ya = eo.yb = 10
    with pytest.raises(ZeroDivisionError):
        eo.getk()
