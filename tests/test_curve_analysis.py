"""Curve analysis on curves whose samples are held: cursors and intervals, values, integrals,
crossing times, peaks, features and key points."""
import re
import textwrap

import numpy as np
import pandas as pd
import pytest
from scipy import interpolate

import zelorv
from conftest import pdf_pages, run_fresh
from stored_results import HUMP_X, HUMP_Y, STORED

if hasattr(zelorv.RuvoCurve, "getdata"):
    Curve = zelorv.RuvoCurve
else:
    class Curve(zelorv.RuvoCurve):
        """Until curves load themselves, the held samples are the curve's data."""

        def getdata(self):
            return self.data


def held_curve(x, y, **attrs):
    """A curve holding the samples (x, y) as float32, as loading stores them, and attributes."""
    curve = object.__new__(Curve)
    curve.data = pd.DataFrame({"X": np.asarray(x, np.float32), "Y": np.asarray(y, np.float32)})
    for name, value in attrs.items():
        setattr(curve, name, value)
    return curve


# HUMP_X, HUMP_Y rise through 5 between 1 and 2 and fall through it between 4 and 5; flat top at
# 10. The curves of the hand-made database hold the same samples.


@pytest.fixture
def hump():
    return held_curve(HUMP_X, HUMP_Y)


@pytest.fixture
def ref():
    return interpolate.pchip(np.float32(HUMP_X), np.float32(HUMP_Y))


# ---------------------------------------------------------------- cursors and intervals

@pytest.mark.parametrize("setter, args, getter, expected", [
    ("setcursorx", (2.5,), "getcursorx", 2.5),
    ("setcursory", (0,), "getcursory", 0),
    ("setintervalx", (5, 2), "getintervalx", (5, 2)),  # nothing reorders the bounds
    ("setintervaly", (1.5, None), "getintervaly", (1.5, None)),
    ("setcursorx", (None,), "getcursorx", None),
])
def test_cursor_setters_store_values_unchanged(hump, setter, args, getter, expected):
    assert getattr(hump, setter)(*args) is None
    assert getattr(hump, getter)() == expected


@pytest.mark.parametrize("getter", ["getcursorx", "getcursory", "getintervalx", "getintervaly"])
def test_getter_before_setting_fails_with_attribute_error(hump, getter):
    with pytest.raises(AttributeError):
        getattr(hump, getter)()


# The stored triple itself, read from a database, is tested with the store; here only the
# unpacking of whatever a replaced getcursorbyeo answers.
@pytest.mark.parametrize("triple", [(1.0, 2.0), (1.0, 2.0, 3.0, 4.0)])
def test_setcursorbyeo_sets_nothing_unless_it_gets_exactly_three_times(hump, triple):
    hump.getcursorbyeo = lambda: triple
    with pytest.raises(ValueError):
        hump.setcursorbyeo()
    assert not any(hasattr(hump, a) for a in ("x0", "x1", "x2"))


class StandInStore:
    """Call routing of a store: records the values it is called with."""

    def __init__(self, fail=False):
        self.calls, self.fail = [], fail

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        if self.fail:
            raise IndexError("no such cycle")
        store = self

        class Handle:
            def curve(self, channel_nr=None):
                return ("curve", args, channel_nr, store)

        return Handle()


def test_setreference_routes_values_through_the_store_onto_this_channel(hump):
    hump.orv, hump.channel_nr = StandInStore(), 2
    reference = hump.setreference("M7-1", "1", 3, 9)
    assert reference == ("curve", ("M7-1", "1", 3, 9), 2, hump.orv)
    assert hump.reference is reference
    assert hump.orv.calls == [(("M7-1", "1", 3, 9), {})]


def test_setreference_refuses_keywords_and_keeps_the_old_reference_on_failure(hump):
    hump.orv, hump.channel_nr, hump.reference = StandInStore(fail=True), 1, "old"
    with pytest.raises(TypeError):
        hump.setreference(cycle_id=5)
    with pytest.raises(IndexError):
        hump.setreference(5)
    assert hump.reference == "old"


# ---------------------------------------------------------------- values, integrals, crossings

def test_fit_and_fitbyht_hand_out_scipys_interpolant(hump, ref):
    fit, shifted = hump.fit(), hump.fitbyht(5)
    assert isinstance(fit, interpolate.PchipInterpolator)
    t = np.linspace(-1, 7, 33)
    np.testing.assert_array_equal(fit(t), ref(t))
    np.testing.assert_allclose(shifted(t), ref(t) - 5, atol=1e-12)
    np.testing.assert_array_equal(hump.getrootsbyht(5), shifted.roots())
    np.testing.assert_array_equal(hump.getroots(), fit.roots())


@pytest.mark.parametrize("call, expected, used", [
    # the time given is used, 0 included; a time outside the samples extends the end piece
    (lambda c: c.getvt(0), lambda p: p(0), (0,)),
    (lambda c: c.getvt(), lambda p: p(3.5), (3.5,)),
    (lambda c: c.getvt(-1.5), lambda p: p(-1.5), (-1.5,)),
    (lambda c: c.getvt(7.5), lambda p: p(7.5), (7.5,)),
    (lambda c: c.getvt([2.5, 4]), lambda p: p(2.5), ([2.5, 4],)),
    # integrals run from x1 to x2, negated when reversed, 0 over an empty stretch
    (lambda c: c.getintegral(), lambda p: p.integrate(1, 5), (1, 5)),
    (lambda c: c.getintegral(5, 1), lambda p: -p.integrate(1, 5), (5, 1)),
    (lambda c: c.getintegral(0), lambda p: p.integrate(0, 5), (0, 5)),
    (lambda c: c.getintegral(None, 7), lambda p: p.integrate(1, 7), (1, 7)),
    (lambda c: c.getintegral(-2, 8), lambda p: p.integrate(-2, 8), (-2, 8)),
    (lambda c: c.getintegral(2, 2), lambda p: 0.0, (2, 2)),
    (lambda c: c.getaverage(), lambda p: p.integrate(1, 5) / 4, (1, 5)),
    (lambda c: c.getaverage(6, 0), lambda p: p.integrate(0, 6) / 6, (6, 0)),
])
def test_values_and_integrals(hump, ref, call, expected, used):
    hump.setcursorx(3.5)
    hump.setintervalx(1, 5)
    record = call(hump)
    assert tuple(record)[1:] == used  # the time or bounds used, as given
    assert record[0] == pytest.approx(float(expected(ref)), rel=1e-12, abs=1e-12)


# Level 5 is crossed on the extended first piece (before time 0), rising, falling, and on the
# extended last piece (after time 6).
@pytest.mark.parametrize("call, expected", [
    (lambda c: c.getht1(), lambda r: r[0]),
    (lambda c: c.getht2(), lambda r: r[1]),
    (lambda c: c.getht0(), lambda r: r[1] - r[0]),
    (lambda c: c.getintervalbyht(), lambda r: tuple(r[:2])),
    (lambda c: c.getht(None, -1), lambda r: r[-1]),
    (lambda c: c.getxvalue(5, -1), lambda r: r[-1]),
    (lambda c: c.getht(5, 2), lambda r: r[2]),
])
def test_crossings(hump, call, expected):
    hump.setcursory(5)
    roots = interpolate.pchip(np.float32(HUMP_X), np.float32(HUMP_Y) - np.float32(5)).roots()
    assert len(roots) == 4 and roots[0] < 0 < roots[1] < roots[2] < 6 < roots[3]
    assert call(hump) == expected(roots)


def test_record_entries_are_plain_numbers_and_equal_bounds_average_to_nan(hump):
    vt, integral = hump.getvt(2.5), hump.getintegral(2, 2)
    assert type(vt.Vt) is float and type(integral.Integral) is float
    assert integral == (0.0, 2, 2)
    assert np.isnan(hump.getaverage(3, 3).Average)


def test_getyvalue_keeps_the_shape_of_its_times(hump, ref):
    t = np.array([[0.5, 1.5, 2.5], [3.5, 4.5, -1.0]])
    for times in (t, t.tolist()):
        values = hump.getyvalue(times)
        assert values.shape == (2, 3) and values.dtype == np.float64
        np.testing.assert_array_equal(values, ref(t))
    assert hump.getyvalue(2.5).shape == ()


def test_a_curve_rising_and_falling_once_sets_its_interval_between_the_crossings():
    curve = held_curve([0, 1, 2, 3, 4, 5], [1, 1, 9, 9, 1, 1])
    rising, falling = curve.getintervalbyht(5)
    assert 1 < rising < 2 < 3 < falling < 4
    assert curve.getht0(5) == falling - rising
    curve.setintervalbyht(5)
    assert curve.getintervalx() == (rising, falling)


@pytest.mark.parametrize("call", [
    lambda c: c.getvt(),
    lambda c: c.getintegral(),
    lambda c: c.getintegral(0),
    lambda c: c.getaverage(None, 3),
    lambda c: c.getht(),
    lambda c: c.getht1(),
    lambda c: c.getht2(),
    lambda c: c.getht0(),
    lambda c: c.getintervalbyht(),
    lambda c: c.setintervalbyht(),
    lambda c: c.getfeature(),
    lambda c: c.getfeature(1, 0),
])
def test_none_without_a_stored_cursor_fails_with_type_error(hump, call):
    with pytest.raises(TypeError):
        call(hump)


@pytest.mark.parametrize("call, argument", [
    (lambda c: c.getintegral(np.nan, 3), "x1"),
    (lambda c: c.getintegral(1, float("nan")), "x2"),
    (lambda c: c.getaverage(np.float32("nan"), 3), "x1"),
    (lambda c: c.getaverage(1, np.nan), "x2"),
    (lambda c: (c.setintervalx(np.nan, 3), c.getintegral())[1], "x1"),
])
def test_a_nan_bound_of_an_integral_is_named(hump, call, argument):
    with pytest.raises(ValueError, match="^%s is NaN" % argument):
        call(hump)


def test_a_cursor_set_to_none_is_no_value(hump):
    hump.setcursorx(None)
    with pytest.raises(TypeError):
        hump.getvt()


# Flat ends keep the extended pieces level, so no crossing lies outside the samples.
@pytest.mark.parametrize("call", [
    lambda c: c.getxvalue(20),   # never crossed
    lambda c: c.getht1(20),
    lambda c: c.getht(5, 2),     # beyond the two crossings
    lambda c: c.getxvalue(5, -3),
])
def test_a_missing_crossing_fails_with_index_error(call):
    with pytest.raises(IndexError):
        call(held_curve([0, 1, 2, 3, 4, 5], [1, 1, 9, 9, 1, 1]))


def test_a_level_crossed_once_changes_no_interval():
    rise = held_curve([0, 1, 2, 3, 4], [0, 0, 6, 8, 8])
    rise.setintervalx(1, 2)
    for call in (rise.getht2, rise.getht0, rise.getintervalbyht, rise.setintervalbyht):
        with pytest.raises(IndexError):
            call(4)
    assert rise.getintervalx() == (1, 2)


@pytest.mark.parametrize("x, y", [
    ([], []),
    ([1.0], [3.0]),
    ([0, 1, 1, 2], [0, 1, 2, 3]),  # a time repeated
    ([0, 2, 1, 3], [0, 1, 2, 3]),  # a time going back
    ([0, 1, 2, 3], [0, np.nan, 2, 3]),
    ([0, np.nan, 2, 3], [0, 1, 2, 3]),
    # longer curves, whose samples are checked several at a time: a fault at either end and
    # at different places within a group
    ([0, 1, 2, 3, 4, 4, 6, 7, 8, 9], range(10)),
    ([0, 1, 2, 3, 4, 5, 6, 7, 7, 9], range(10)),
    (range(10), [0, 1, 2, 3, 4, 5, 6, 7, 8, np.inf]),
    ([np.inf, 1, 2, 3, 4, 5, 6, 7, 8, 9], [np.nan, 1, 2, 3, 4, 5, 6, 7, 8, 9]),
    (range(10), [np.nan, 1, 2, 3, 4, 5, 6, 7, 8, 9]),
])
@pytest.mark.parametrize("call", [
    lambda c: c.fit(),
    lambda c: c.getyvalue(1.5),
    lambda c: c.getvt(1.5),
    lambda c: c.getintegral(0, 1),
    lambda c: c.getaverage(0, 1),
    lambda c: c.getfeature(1, 0, 2),
])
def test_samples_that_cannot_be_fitted_fail_as_scipy_fails(x, y, call):
    with pytest.raises(ValueError) as scipy_error:
        interpolate.pchip(np.float32(x), np.float32(y))
    with pytest.raises(ValueError) as ours:
        call(held_curve(x, y))
    if len(x):  # an empty curve has no peak to fail on first
        assert str(ours.value) == str(scipy_error.value)


@pytest.mark.parametrize("x, y, error, message", [
    (np.float32(HUMP_X).reshape(-1, 1), np.float32(HUMP_Y), ValueError, "`x` must be 1-dimensional"),
    (np.float32([HUMP_X, HUMP_X]).T, np.float32(HUMP_Y), ValueError, "`x` must be 1-dimensional"),
    (np.float32(HUMP_X), np.float32(HUMP_Y).reshape(-1, 1), ValueError, "`y` must be 1-dimensional"),
    # Read by their real part alone, these would give a plausible number and a warning.
    (np.float32(HUMP_X), np.complex64(HUMP_Y) + 1j, TypeError, "column Y holds complex numbers"),
    (np.complex128(HUMP_X), np.float32(HUMP_Y), TypeError, "column X holds complex numbers"),
], ids=["x-column", "x-pairs", "y-column", "y-complex", "x-complex"])
@pytest.mark.parametrize("call", [
    lambda c: c.getyvalue(1.5),
    lambda c: c.getvt(1.5),
    lambda c: c.getintegral(0, 1),
    lambda c: c.getaverage(0, 1),
    lambda c: c.getfeature(1, 0, 2),
    lambda c: c.getpeak(),
])
def test_sample_columns_of_more_than_one_dimension_or_complex_are_refused(x, y, error, message,
                                                                         call):
    curve = held_curve(HUMP_X, HUMP_Y)
    curve.data = {"X": x, "Y": y}
    with pytest.raises(error, match=message):
        call(curve)


def test_a_change_of_data_shows_at_the_next_call(hump):
    before = hump.getvt(2.5).Vt
    hump.data = pd.DataFrame({"X": np.float32(HUMP_X), "Y": np.float32(HUMP_Y) * 2})
    assert hump.getvt(2.5).Vt == pytest.approx(2 * before)


# ---------------------------------------------------------------- peaks and features

@pytest.mark.parametrize("y, peak_at", [
    ([1, 5, 3, 5, 2], 1),           # the first of equal maxima
    ([7, 7, 7], 0),
    ([np.nan, 2, 9, np.nan], 2),    # NaN samples are passed over
    ([-4, -2, -3], 1),
])
def test_getpeak_is_the_first_highest_sample(y, peak_at):
    x = [0.25 * i + 0.1 for i in range(len(y))]
    peak = held_curve(x, y).getpeak()
    assert peak == (np.float32(y[peak_at]), np.float32(x[peak_at]))
    assert type(peak.Y) is np.float32 and type(peak.X) is np.float32
    value, time = peak
    assert (peak["Y"], peak["X"]) == (value, time)


def test_getpeak_of_a_curve_without_samples_fails():
    with pytest.raises(ValueError):
        held_curve([], []).getpeak()


def test_getpeak_of_samples_that_are_all_nan_says_so():
    with pytest.raises(ValueError, match="no peak: every one of the 3 samples is NaN"):
        held_curve([0, 1, 2], [np.nan] * 3).getpeak()


def test_getfeature_uses_cursor_and_interval_unless_times_are_given(hump, ref):
    hump.setcursorx(2.5)
    hump.setintervalx(1, 5)
    stored = hump.getfeature()
    assert stored.Ypeak == 10
    assert stored.Pchip == pytest.approx(ref(2.5).item(), rel=1e-12)
    assert stored.CIntegral == pytest.approx(ref.integrate(1, 5), rel=1e-10)
    given = hump.getfeature(0.5, 0, 6)
    assert given == (10, pytest.approx(ref(0.5).item()), pytest.approx(ref.integrate(0, 6)))
    assert hump.getfeature_entry(0.5, 0, 6, "ignored") == given
    assert hump.getfeature_entry() == stored


# Curves of the hand-made database: cycle 1 has a stored maximum of 812.5 at 0.42 s after its
# reference time 1.5 s, cycle 2 has none; both hold the hump as samples.
def test_stored_maximum_feeds_getpeak1_and_getfeature1(make_db, ref):
    curve = zelorv.OrvStore(make_db(STORED)).curve("A-100", "3", 1, 1)
    assert curve.getpeak1() == pytest.approx((812.5, 1.92))
    assert curve.getfeature1(1, 0, 6) == pytest.approx((812.5, ref(1).item(), ref.integrate(0, 6)))


def test_without_a_stored_maximum_only_the_sample_peak_works(make_db):
    curve = zelorv.OrvStore(make_db(STORED)).curve("A-100", "3", 2, 1)
    for call in (curve.getpeak1, lambda: curve.getfeature1(1, 0, 6)):
        with pytest.raises(TypeError):
            call()
    assert curve.getfeature(1, 0, 6).Ypeak == 10


def test_records_read_by_label_attribute_position_and_unpacking(hump):
    rec = hump.getfeature(1, 0, 6)
    assert rec._fields == ("Ypeak", "Pchip", "CIntegral")
    assert rec["Pchip"] == rec.Pchip == rec[1] == rec[-2]
    ypeak, pchip, integral = rec
    assert rec == (ypeak, pchip, integral) and rec[:1] == (ypeak,)
    assert rec.get("Pchip") == pchip and rec.get("Vt") is None
    with pytest.raises(KeyError):
        rec["Vt"]
    assert hump.getvt(2)._fields == ("Vt", "x")
    assert hump.getintegral(0, 1)._fields == ("Integral", "x1", "x2")
    assert hump.getaverage(0, 1)._fields == ("Average", "x1", "x2")
    assert hump.getpeak()._fields == ("Y", "X")


RECORD_MISUSE = textwrap.dedent("""
    import pandas as pd
    import zelorv
    class Held(zelorv.RuvoCurve):
        def getdata(self):
            return pd.DataFrame({"X": [0.0, 1.0, 2.0], "Y": [0.0, 1.0, 0.0]})
    Record = type(object.__new__(Held).getpeak())
    class Fields:
        _fields = Record._fields
    class Wide(Record):
        __slots__ = ()
        _fields = Record._fields + ("Extra",)
    wide = tuple.__new__(Wide, (1.0, 2.0))
    calls = [lambda: Record.get(Fields(), "X"), lambda: Record.__getitem__(Fields(), 0),
             lambda: Record.__getitem__(Fields(), "X"), lambda: wide["Extra"],
             lambda: wide.get("Extra"), lambda: wide["X"]]
    for call in calls:
        try:
            print(repr(call()))
        except Exception as e:
            print(type(e).__name__)
""")


def test_record_methods_refuse_other_objects_and_missing_items():
    # Reached through the type, or on a subclass listing more labels than it holds items.
    result = run_fresh(RECORD_MISUSE)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["TypeError"] * 3 + ["IndexError"] * 2 + ["2.0"]


# ---------------------------------------------------------------- key points

LINE_X = np.linspace(0, 10, 41)


@pytest.mark.parametrize("y, tolerance, kept", [
    (2 * LINE_X + 1, 0.5, [0, 40]),              # a straight line keeps its ends
    (np.sin(LINE_X) * 50, 0, list(range(41))),   # 0 or less keeps every sample
    (np.sin(LINE_X) * 50, -1, list(range(41))),
    (np.sin(LINE_X) * 50, 1e9, [0, 40]),
])
def test_getkeypoints(y, tolerance, kept):
    curve = held_curve(LINE_X, y)
    points = curve.getkeypoints(tolerance)
    assert list(points.columns) == ["X", "Y"]
    assert list(points.index) == list(range(len(kept)))
    assert (points.dtypes == np.float32).all()
    np.testing.assert_array_equal(points.to_numpy(), curve.data.to_numpy()[kept])


def test_keypoints_keep_the_samples_farther_than_the_tolerance():
    # A spike of 3 bar in a flat curve: kept at tolerance 1, dropped at tolerance 5.
    curve = held_curve(range(7), [0, 0, 0, 3, 0, 0, 0])
    assert curve.getkeypoints(1).X.tolist() == [0, 2, 3, 4, 6]
    assert curve.getkeypoints(5).X.tolist() == [0, 6]


@pytest.fixture
def figure():
    import matplotlib.pyplot as plt

    plt.clf()
    yield plt.gcf()
    plt.clf()


def recording(curve, name):
    """Replaces the operation `name` of curve by one that records its arguments and prints."""
    calls = []

    def record(*args):
        calls.append(args)
        print("%s: %d rows" % (name, len(args[0])))

    setattr(curve, name, record)
    return calls


def test_draw_keypoints_adds_curve_and_markers_and_prints_on_request(figure, hump, capsys):
    import matplotlib.pyplot as plt

    plt.plot([0, 1], [0, 1])
    printed = recording(hump, "printpoints")
    assert hump.draw_keypoints() is None
    lines = figure.axes[0].get_lines()
    assert len(lines) == 3  # the earlier line stays
    assert (lines[1].get_linestyle(), lines[2].get_marker()) == ("-", "o")
    np.testing.assert_array_equal(lines[2].get_xdata(), hump.getkeypoints().X)
    assert printed == [] and capsys.readouterr().out == ""
    hump.draw_keypoints(0, show=True)
    assert len(printed) == 1
    pd.testing.assert_frame_equal(printed[0][0], hump.getkeypoints(0))
    assert capsys.readouterr().out == "printpoints: 7 rows\n"
    with pytest.raises(TypeError):
        hump.draw_keypoints(0.5, True)  # show is keyword-only


@pytest.fixture
def pdf_curve(tmp_path, figure, monkeypatch):
    """A curve of job A-100-3-1 with its own registry of documents, and the calls it makes."""
    from matplotlib.backends.backend_pdf import PdfPages

    monkeypatch.setattr(zelorv.RuvoDraw, "zel_pdfs", {})
    curve = held_curve(LINE_X, np.sin(LINE_X) * 50)
    curve.getjobname = lambda: "A-100-3-1"
    curve.tolerances, curve.pages = [], []
    savefig = PdfPages.savefig

    def noting_savefig(pdf, *args, **kwargs):
        """Notes the lines of the current figure as every page is saved."""
        lines = figure.axes[0].get_lines() if figure.axes else []
        curve.pages.append([(line.get_linestyle(), line.get_marker(), len(line.get_xdata()))
                            for line in lines])
        return savefig(pdf, *args, **kwargs)

    monkeypatch.setattr(PdfPages, "savefig", noting_savefig)

    def getkeypoints(tolerance):
        curve.tolerances.append(tolerance)
        return Curve.getkeypoints(curve, tolerance)

    curve.getkeypoints = getkeypoints
    curve.printed = recording(curve, "printpoints")
    yield curve
    zelorv.RuvoDraw.save_pdf()


def test_pdf_keypoints_writes_one_page_per_tolerance(pdf_curve, figure, tmp_path):
    assert pdf_curve.pdf_keypoints(str(tmp_path / "out"), None, pages=3) is None
    document = tmp_path / "out" / "A-100-3-1.pdf"
    assert list(zelorv.RuvoDraw.zel_pdfs) == [str(document)]
    assert pdf_curve.tolerances == [0.5, 0.05, 0.5 / 100]
    # Every page holds the curve and the key points of its own tolerance, and nothing else.
    kept = [len(Curve.getkeypoints(pdf_curve, t)) for t in pdf_curve.tolerances]
    assert kept[0] < kept[1]
    assert pdf_curve.pages == [[("-", "None", 41), ("None", "o", k)] for k in kept]
    assert pdf_curve.printed == [] and figure.axes == []
    Curve.save_pdf()
    assert pdf_pages(document) == 3 and zelorv.RuvoDraw.zel_pdfs == {}


def test_pdf_keypoints_defaults_and_printing(pdf_curve, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    pdf_curve.pdf_keypoints(None, "job", show=True)
    assert list(zelorv.RuvoDraw.zel_pdfs) == [str(tmp_path / "job-A-100-3-1.pdf")]
    assert pdf_curve.tolerances == [0.5 / 10 ** k for k in range(10)]
    assert len(pdf_curve.printed) == 1  # the first page's key points only
    pd.testing.assert_frame_equal(pdf_curve.printed[0][0], Curve.getkeypoints(pdf_curve, 0.5))


@pytest.mark.parametrize("pages, error", [(0, None), (2.5, TypeError)])
def test_pdf_keypoints_obtains_the_document_before_drawing_any_page(pdf_curve, tmp_path, pages,
                                                                      error):
    if error:
        with pytest.raises(error):
            pdf_curve.pdf_keypoints(str(tmp_path), "job", pages=pages)
    else:
        pdf_curve.pdf_keypoints(str(tmp_path), "job", pages=pages)
    assert list(zelorv.RuvoDraw.zel_pdfs) == [str(tmp_path / "job-A-100-3-1.pdf")]
    assert pdf_curve.tolerances == [] and pdf_curve.pages == []
