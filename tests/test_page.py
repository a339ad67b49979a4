"""The curve page: what draw_curvedata, draw_all, draw_reference and draw_annotate put on the
current figure, read back from the figure itself before anything is saved."""
from collections import defaultdict
from itertools import count

import matplotlib.colors as mcolors
import matplotlib.pyplot as plt
import numpy as np
import pytest

import zelorv

X = np.round(np.linspace(0, 6, 31), 1)


def hump(top):
    """A triangle rising to `top` at 1.2 s and back to 0 at 6 s."""
    return np.interp(X, [0, 1.2, 6], [0, top, 0])


def curve_row(curve_id, cycle_id, channel, top):
    samples = np.column_stack((X, hump(top))).astype("<f4").tobytes()
    return "INSERT INTO CurveData VALUES (%d, %d, %d, X'%s');" % (curve_id, cycle_id, channel,
                                                                  samples.hex())


# Order A-100, batch 3 on a 10 s time axis, channels of 1000 bar. Cycle 6 (the reference) is good,
# 7 good, 8 bad, 9 of result 2; each curve peaks at 1.2 s, at 412.5 + 100 per channel above the
# first (cycle 6 at 0.8 of that).
CYCLES = [(6, "06:00:00.000", 1), (7, "06:00:30.000", 1), (8, "06:01:05.000", 0),
          (9, "06:01:40.000", 2)]
PAGE = "\n".join([
    "INSERT INTO Ruvo VALUES (1, 'A', 'S1', NULL);",
    "INSERT INTO ProductionOrder VALUES (1, 'A-100', NULL, NULL);",
    "INSERT INTO Batch VALUES (1, 1, '3', 1, NULL, 10.0, 's', NULL);",
] + ["INSERT INTO ChannelInfo VALUES (%d, 1, %d, 'Cavity', 1000.0, 'bar');" % (c, c)
     for c in (1, 2, 3)] + [
    "INSERT INTO CycleData VALUES (%d, 1, %d, '2026-03-01 %s', 2, 0, %d);" % (n, n, t, result)
    for n, t, result in CYCLES
] + [curve_row(10 * n + c, n, c, (412.5 + 100 * (c - 1)) * (0.8 if n == 6 else 1))
     for n, _, _ in CYCLES for c in (1, 2, 3)])


@pytest.fixture
def page_store(make_db):
    return zelorv.OrvStore(make_db(PAGE))


@pytest.fixture
def figure():
    plt.clf()
    yield plt.gcf()
    plt.clf()


@pytest.fixture(autouse=True)
def counters(monkeypatch):
    """Page counters of this test alone, starting afresh."""
    fresh = defaultdict(count)
    monkeypatch.setattr(zelorv.RuvoDraw, "zel_counts", fresh)
    return fresh


def texts(ax):
    return [(t.get_position(), t.get_text()) for t in ax.texts]


def test_the_page_carries_axes_title_figures_peak_and_curve(page_store, figure):
    curve = page_store.curve("A-100", "3", 7, 2)
    assert curve.draw_curvedata() is None
    [ax] = figure.axes
    assert (ax.get_xlim(), ax.get_ylim()) == ((0, 10), (0, 1000))
    assert (ax.get_xlabel(), ax.get_ylabel()) == ("Time(s)", "Pessure(bar)")
    assert ax.get_title() == "Cycle: 7,  Cycle Time: 2026-03-01 06:00:30\tOK 1"
    assert texts(ax) == [((0.1, 950.0), "Production Order: A-100, Batch: 3"),
                         ((0.1, 900.0), "GoodParts: 2.0, BadParts: 0.0, Time interval: 30.0")]
    [line] = ax.get_lines()
    assert (line.get_linestyle(), line.get_color(), line.get_label()) == ("-", "C1", "Ch2 1.20 512.50")
    np.testing.assert_array_equal(line.get_xydata(), curve.getdata()[["X", "Y"]].to_numpy())
    [peak] = ax.collections
    np.testing.assert_allclose(peak.get_offsets(), [[1.2, 512.5]], rtol=1e-6)
    legend = ax.get_legend()
    assert legend._loc == 1
    assert [(t.get_text(), t.get_fontsize()) for t in legend.get_texts()] == [("Ch2 1.20 512.50", 8)]


@pytest.mark.parametrize("channel, colour", [(1, "C0"), (3, "C2")])
def test_a_channel_is_drawn_in_its_entry_of_the_colour_cycle(page_store, figure, channel, colour):
    page_store.curve("A-100", "3", 7, channel).draw_curvedata()
    [ax] = figure.axes
    [line] = ax.get_lines()
    assert line.get_color() == colour and line.get_label().startswith("Ch%d " % channel)
    expected = mcolors.to_rgba(zelorv.cmap24[channel - 1])
    assert mcolors.to_rgba(colour) == expected
    assert tuple(ax.collections[0].get_facecolor()[0]) == expected


def test_good_and_bad_pages_are_numbered_apart_across_curves(page_store, figure):
    good, bad = page_store.curve("A-100", "3", 7, 1), page_store.curve("A-100", "3", 8, 2)
    pages = []
    for curve in (good, bad, bad, good, bad, good):
        curve.draw_curvedata()
        pages.append(figure.axes[0].get_title().split("\t")[1])
        plt.clf()
    assert pages == ["OK 1", "NG 1", "NG 2", "OK 2", "NG 3", "OK 3"]


@pytest.mark.parametrize("change, page", [
    (None, "OK 1"),
    (0, "NG 1"),
    (2, "NG 1"),
    (np.nan, "NG 1"),
    ("drop", "NG 1"),  # a record without the column at all
])
def test_only_a_total_result_of_1_is_a_good_page(page_store, figure, change, page):
    curve = page_store.curve("A-100", "3", 7, 1)
    if change == "drop":
        curve.record = curve.record.drop("TotalResult")
    elif change is not None:
        curve.record = curve.record.copy()
        curve.record["TotalResult"] = change
    curve.draw_curvedata()
    assert figure.axes[0].get_title().endswith("\t" + page)


@pytest.mark.parametrize("failing", ["getdata", "getxrange", "getyrange", "getpeak", "getseconds"])
def test_a_failing_read_leaves_figure_and_counters_untouched(page_store, figure, counters, failing):
    curve = page_store.curve("A-100", "3", 7, 1)

    def broken(*args):
        raise LookupError(failing)

    setattr(curve, failing, broken)
    with pytest.raises(LookupError):
        curve.draw_curvedata()
    assert figure.axes == [] and dict(counters) == {}
    delattr(curve, failing)
    curve.draw_curvedata()
    assert figure.axes[0].get_title().endswith("OK 1")


@pytest.mark.parametrize("row, null, column", [
    ("INSERT INTO Batch VALUES (1, 1, '3', 1, NULL, 10.0, 's', NULL);",
     "INSERT INTO Batch VALUES (1, 1, '3', 1, NULL, NULL, 's', NULL);", "XRange"),
    ("INSERT INTO ChannelInfo VALUES (2, 1, 2, 'Cavity', 1000.0, 'bar');",
     "INSERT INTO ChannelInfo VALUES (2, 1, 2, 'Cavity', NULL, 'bar');", "Range"),
], ids=["XRange", "Range"])
@pytest.mark.parametrize("draw", [lambda c: c.draw_curvedata(), lambda c: c.draw_annotate()],
                         ids=["draw_curvedata", "draw_annotate"])
def test_a_null_axis_end_is_named_with_its_channel_before_anything_is_drawn(
        make_db, figure, counters, row, null, column, draw):
    curve = zelorv.OrvStore(make_db(PAGE.replace(row, null))).curve("A-100", "3", 7, 2)
    with pytest.raises(TypeError) as refused:
        draw(curve)
    assert str(refused.value).startswith(
        "%s is NULL in the database for channel 2 of batch '3' of order 'A-100'" % column)
    assert figure.axes == [] and dict(counters) == {}


class Recorded(zelorv.RuvoCurve):
    """A curve that notes which parts of the page draw_all draws, in order; the parts named in
    `real` are drawn too, the others only noted."""

    calls = ()
    real = ()


def noting(name):
    def noted(self, *args, **kwargs):
        self.calls.append((name,) + args)
        if name in self.real:
            return getattr(zelorv.RuvoCurve, name)(self, *args, **kwargs)
        return "ignored"
    return noted


for part in ("draw_curvedata", "draw_eomax", "draw_eoht", "draw_eovt", "draw_eointegral",
             "draw_eointegral2", "draw_keypoints", "setreference", "draw_reference"):
    setattr(Recorded, part, noting(part))


PAGE_PARTS = [("draw_curvedata",), ("draw_eomax",), ("draw_eoht",), ("draw_eovt",),
              ("draw_eointegral2",)]


@pytest.mark.parametrize("keypoint, drawn", [
    (False, False), (True, True), (1, True), (1.0, True), (2, False), ("yes", False), (None, False),
])
def test_draw_all_draws_the_page_then_the_overlays_in_order(page_store, keypoint, drawn):
    curve = Recorded(page_store, "A-100", "3", 7, 1)
    curve.calls = []
    assert curve.draw_all(keypoint=keypoint) is None
    assert curve.calls == PAGE_PARTS + [("draw_keypoints",)] * drawn
    assert not hasattr(curve, "reference")
    with pytest.raises(TypeError):
        curve.draw_all(None, keypoint)  # keypoint by keyword only


def test_draw_all_with_a_reference_sets_it_and_draws_it_last(page_store, figure):
    curve = Recorded(page_store, "A-100", "3", 7, 2)
    curve.calls, curve.real = [], ("draw_curvedata", "setreference", "draw_reference")
    curve.draw_all(6, keypoint=True)
    assert curve.calls == PAGE_PARTS + [("draw_keypoints",), ("setreference", 6),
                                        ("draw_reference",)]
    assert (curve.reference.cycle_id, curve.reference.channel_nr) == (6, 2)
    dashed, markers = figure.axes[0].get_lines()[1:]
    assert dashed.get_ydata().max() == pytest.approx(0.8 * 512.5)


def test_draw_reference_draws_the_reference_curve_and_its_key_points_in_gray(page_store, figure):
    curve = page_store.curve("A-100", "3", 7, 2)
    assert curve.draw_reference() is None and figure.axes == []
    reference = curve.setreference(6)
    assert curve.draw_reference() is reference
    dashed, markers = figure.axes[0].get_lines()
    assert (dashed.get_linestyle(), dashed.get_color()) == ("--", "gray")
    np.testing.assert_array_equal(dashed.get_xydata(), reference.getdata()[["X", "Y"]].to_numpy())
    assert (markers.get_linestyle(), markers.get_marker(), markers.get_color()) == ("None", "o", "gray")
    np.testing.assert_array_equal(markers.get_xydata(), reference.getkeypoints().to_numpy())
    assert len(markers.get_xdata()) == 3  # the two ends and the top of the triangle


@pytest.mark.parametrize("args, point", [
    ({}, (1.2, 512.5)),
    ({"x0": 2.0}, (2.0, 512.5)),
    ({"y0": 100}, (1.2, 100)),
    ({"x0": 3, "y0": 0}, (3, 0)),
])
def test_draw_annotate_points_at_the_peak_or_the_given_point(page_store, figure, args, point):
    curve = page_store.curve("A-100", "3", 7, 2)
    assert curve.draw_annotate(**args) is None
    [note] = figure.axes[0].texts
    assert note.get_text() == "512.50"  # the peak value, wherever the arrow points
    assert note.xy == pytest.approx(point)
    assert note.xyann == pytest.approx((point[0] + 0.5, point[1] + 50))
    assert note.arrowprops == {"facecolor": "black", "shrink": 0.05}


def test_draw_reference_draws_the_samples_before_asking_for_the_key_points(page_store, figure):
    curve = page_store.curve("A-100", "3", 7, 2)
    reference = curve.setreference(6)

    def broken(*args):
        raise ValueError("no key points")

    reference.getkeypoints = broken
    with pytest.raises(ValueError):
        curve.draw_reference()
    [dashed] = figure.axes[0].get_lines()  # the reference curve is on the page already
    assert (dashed.get_linestyle(), dashed.get_color()) == ("--", "gray")
