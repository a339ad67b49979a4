import re
import textwrap

import matplotlib
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from matplotlib.colors import to_rgba
from sklearn.cluster import DBSCAN

import zelorv
from conftest import run_fresh

FIELDS = ["Seconds", "Ypeak", "Pchip", "CIntegral"]


def eo_table(n, seed=1, outliers=0):
    """A per-cycle table as a batch gives it: intervals around 32 s, features with noise."""
    rng = np.random.default_rng(seed)
    df = pd.DataFrame({
        "CycleID": np.arange(n) + 1000.0, "CycleNr": np.arange(n) + 1.0, "Result": 1.0,
        "Seconds": rng.uniform(25, 40, n), "Ypeak": rng.normal(500, 8, n),
        "Pchip": rng.normal(320, 6, n), "CIntegral": rng.normal(1500, 15, n),
    }, index=np.arange(n) * 10)
    for k in range(outliers):
        row, column = rng.integers(n), FIELDS[1 + k % 3]
        df.iloc[row, df.columns.get_loc(column)] += 200 * (1 + k % 2)
        df.iloc[rng.integers(n), df.columns.get_loc("Seconds")] = 700 + 50 * k
    return df


def sklearn_labels(df, fieldx="Seconds", features=("Ypeak", "Pchip", "CIntegral"),
                   eps=60, min_samples=30):
    """Group A (0) and B (-1), straight from scikit-learn."""
    per_feature = [DBSCAN(eps=eps, min_samples=min_samples).fit_predict(df[[fieldx, f]].values)
                   for f in features]
    return np.where(np.all(np.array(per_feature) == 0, axis=0), 0, -1)


def two_dense_groups(n=40):
    """Rows 0..n-1 dense at Ypeak 500, rows n..2n-1 dense at 900: the second is cluster 1."""
    df = eo_table(2 * n, seed=3)
    df.iloc[n:, df.columns.get_loc("Ypeak")] += 400
    df.iloc[3, df.columns.get_loc("Pchip")] = 5000  # noise for one feature only
    return df


@pytest.fixture(autouse=True)
def figure():
    plt.figure()
    yield
    plt.close("all")


@pytest.mark.parametrize("df", [eo_table(80), eo_table(150, seed=2, outliers=9),
                                eo_table(45, seed=4, outliers=4), two_dense_groups()],
                         ids=["plain", "outliers", "few", "two-groups"])
def test_grouping_follows_scikit_learn(df):
    in_a = sklearn_labels(df) == 0
    pd.testing.assert_frame_equal(zelorv.dbscan3(df), df.loc[in_a, FIELDS])
    pd.testing.assert_frame_equal(zelorv.dbscan_core(df), df.loc[in_a])
    labels = zelorv.cluster_dbscan3(df, "Ypeak")
    assert labels.dtype.kind == "i" and labels.tolist() == sklearn_labels(df).tolist()


def test_noise_and_a_second_cluster_both_make_group_b():
    df = two_dense_groups()
    expected = [i for i in range(40) if i != 3]
    assert zelorv.dbscan_core(df).index.tolist() == df.index[expected].tolist()
    # the same rows in reverse order: the first core row now lies in the upper group
    flipped = df.iloc[::-1]
    assert sorted(zelorv.dbscan_core(flipped).index) == df.index[40:].tolist()


def test_fewer_rows_than_min_samples_give_no_group_a():
    df = eo_table(zelorv.MIN_SAMPLES - 1)
    assert zelorv.dbscan3(df).empty and list(zelorv.dbscan3(df).columns) == FIELDS
    assert list(zelorv.dbscan_core(df).columns) == list(df.columns)
    assert zelorv.cluster_dbscan3(df, "Ypeak").tolist() == [-1] * len(df)


def test_module_settings_are_read_at_each_call(monkeypatch):
    df = eo_table(80)
    monkeypatch.setattr(zelorv, "EPS", 0.5)
    assert zelorv.dbscan3(df).empty and set(zelorv.cluster_dbscan3(df, "Ypeak")) == {-1}
    # any value passed takes effect, the load-time 60 included
    for eps in (60, 100):
        assert len(zelorv.dbscan3(df, eps=eps)) == (sklearn_labels(df, eps=eps) == 0).sum() > 0
    group_a, _, _ = zelorv.draw_dbscan3(df, eps=60, eo=limits(0, 10000))
    assert len(group_a) == (sklearn_labels(df) == 0).sum()
    monkeypatch.setattr(zelorv, "EPS", 60)
    monkeypatch.setattr(zelorv, "MIN_SAMPLES", 500)
    assert zelorv.dbscan_core(df).empty
    for min_samples in (10, 30):
        assert len(zelorv.dbscan_core(df, min_samples=min_samples)) == \
            (sklearn_labels(df, min_samples=min_samples) == 0).sum() > 0



def test_a_metric_other_than_euclidean_is_used():
    df = eo_table(80)
    expected = np.all([DBSCAN(eps=20, min_samples=30, metric="chebyshev")
                       .fit_predict(df[["Seconds", f]].values) == 0
                       for f in FIELDS[1:]], axis=0)
    assert zelorv.dbscan3(df, eps=20, metric="chebyshev").index.tolist() == \
        df.index[expected].tolist()


def test_fields_without_three_features_give_an_empty_group_a(monkeypatch):
    df = eo_table(80)
    monkeypatch.setattr(zelorv, "_fields", ["Seconds", "Ypeak", "Pchip"])
    assert list(zelorv.dbscan3(df).columns) == ["Seconds", "Ypeak", "Pchip"]
    assert zelorv.dbscan3(df).empty and zelorv.dbscan_core(df).empty
    group_a, ya, yb = zelorv.draw_dbscan3(df, eo=zelorv.EO()(df["Ypeak"].values))
    assert group_a.empty


@pytest.mark.parametrize("columns, fieldy, fieldx, fields, features", [
    (["Seconds", "Ypeak"], "Ypeak", None, None, ["Ypeak"]),
    (["Seconds", "Ypeak"], "Seconds", "Seconds", None, ["Ypeak"]),  # time listed once
    (FIELDS, "CIntegral", None, ["Seconds", "Pchip"], ["Pchip"]),  # given fields used as they are
    (FIELDS + ["Vt"], "Vt", None, None, ["Vt", "Ypeak", "Pchip", "CIntegral"]),
    (["T", "Ypeak", "Pchip"], "Ypeak", "T", None, ["Ypeak", "Pchip"]),
])
def test_cluster_dbscan3_builds_its_columns(columns, fieldy, fieldx, fields, features):
    df = eo_table(90, seed=6, outliers=6)
    df["Vt"] = df["Ypeak"] / 2
    df["T"] = df["Seconds"]
    df = df[columns]
    expected = sklearn_labels(df, fieldx or "Seconds", features)
    assert zelorv.cluster_dbscan3(df, fieldy, fieldx, fields).tolist() == expected.tolist()


def test_cluster_dbscan3_with_a_single_field_clusters_nothing():
    labels = zelorv.cluster_dbscan3(eo_table(50), "Ypeak", fields=["Seconds"])
    assert labels.shape == (0,) and labels.dtype.kind == "i"


@pytest.mark.parametrize("call, error", [
    (lambda df: zelorv.dbscan3(df.drop(columns="Pchip")), KeyError),
    (lambda df: zelorv.dbscan_core(df.iloc[:0]), ValueError),
    (lambda df: zelorv.cluster_dbscan3(df, "Vt"), KeyError),
    (lambda df: zelorv.cluster_dbscan3(df.assign(Ypeak=np.nan), "Ypeak"), ValueError),
])
def test_grouping_failures(call, error):
    with pytest.raises(error):
        call(eo_table(40))


# Charts -----------------------------------------------------------------------------------------

def nothing_drawn():
    ax = plt.gca()
    return not (ax.lines or ax.collections or ax.texts or ax.get_title() or ax.get_legend())


def texts(ax):
    return [(t.get_text(), t.get_position()) for t in ax.texts]


@pytest.mark.parametrize("args, colour, style, middle, written", [
    ((10, 5, 600, 5), "gray", "-", (305.0, 5.0), [("5", (305.0, 5)), ("5", (305.0, 5))]),
    ((0, 1.5, 10, 4.5, "red", "--"), "red", "--", (5.0, 3.0),
     [("1.5", (5.0, 1.5)), ("4.5", (5.0, 4.5))]),
])
def test_draw_line(args, colour, style, middle, written):
    ax = plt.gca()
    assert zelorv.draw_line(ax, *args) == middle
    (line,) = ax.lines
    assert list(line.get_xdata()) == [args[0], args[2]]
    assert list(line.get_ydata()) == [args[1], args[3]]
    assert line.get_linewidth() == 1
    assert line.get_color() == colour and line.get_linestyle() == style
    assert texts(ax) == written


# A small table whose groups are given: rows 0, 1, 2, 6 in A, 3 and 4 in B, row 5 in neither.
SMALL = pd.DataFrame({"Seconds": [30.0, 35, 900, 40, 45, 50, 38],
                      "Ypeak": [100.0, 110, 105, 90, 130, 115, 120]})
SMALL_LABELS = [0, 0, 0, -1, -1, 2, 0]


def limits(ya, yb, values=(100, 110, 105, 120)):
    eo = zelorv.EO()(np.array(values, dtype=float))
    eo.ya, eo.yb = ya, yb
    return eo


def test_draw_cluster_draws_every_element():
    eo = limits(100, 120)
    df = SMALL.copy()
    assert zelorv.draw_cluster(df, SMALL_LABELS, "Ypeak", eo=eo) is True
    pd.testing.assert_frame_equal(df, SMALL)  # nothing clipped in the caller's table
    ax = plt.gca()

    assert [(list(l.get_xdata()), list(l.get_ydata())) for l in ax.lines] == [
        ([30.0, 600], [100, 100]), ([30.0, 600], [120, 120])]
    assert all(l.get_color() == "gray" and l.get_linestyle() == "-" for l in ax.lines)
    assert texts(ax) == [("100", (315.0, 100))] * 2 + [("120", (315.0, 120))] * 2
    # values equal to a limit are NG: only 110, 105 and 115 lie strictly between
    assert ax.get_title() == (
        "EO: Ypeak(100 to 120);  CP %.2f CPK %.2f(Samples 7, OK 3 42.86%%, NG 4 57.14%%)"
        % (eo.getcp(), eo.getcpk()))

    a, a_mid, b, b_mid, region_1, region_2 = ax.collections
    assert a.get_offsets().tolist() == [[30, 100], [35, 110], [600, 105], [38, 120]]
    assert b.get_offsets().tolist() == [[40, 90], [45, 130]]
    assert a_mid.get_offsets().tolist() == [[175.75, 108.75]]
    assert b_mid.get_offsets().tolist() == [[42.5, 110]]
    assert region_1.get_offsets().tolist() == [[35, 95]]
    assert region_2.get_offsets().tolist() == [[41.5, 125]]
    default_size = matplotlib.rcParams["lines.markersize"] ** 2
    assert [c.get_sizes().tolist() for c in ax.collections] == [
        [10], [default_size], [10], [default_size], [50], [50]]
    faces = [tuple(c.get_facecolor()[0]) for c in (a, a_mid, b, b_mid)]
    assert faces == [to_rgba(c) for c in ("lightgreen", "darkblue", "red", "darkblue")]
    for symbol, colour in ((region_1, "cyan"), (region_2, "brown")):
        assert len(symbol.get_facecolor()) == 0 and symbol.get_alpha() == 0.8
        assert tuple(symbol.get_edgecolor()[0]) == to_rgba(colour, 0.8)

    legend = ax.get_legend()
    assert [t.get_text() for t in legend.get_texts()] == [
        "A 4 175.75 108.75, 57.14%", "B 2  42.50 110.00, 28.57%",
        "I 2  35.00 95.00, 28.57%", "II 2  41.50 125.00, 28.57%"]
    assert legend._loc == 3 and legend.get_frame().get_alpha() == 0.8
    anchor = legend.get_bbox_to_anchor().transformed(ax.transAxes.inverted())
    assert (round(anchor.x0, 6), round(anchor.y0, 6)) == (0.02, 0.1)
    assert (ax.get_xlabel(), ax.get_ylabel()) == ("Time(s)", "Pessure(bar)")


def test_draw_cluster_compares_labels_by_value():
    zelorv.draw_cluster(SMALL, [0.0, 0, 0.5, -1, -1.5, 2, 0], "Ypeak", eo=limits(100, 120))
    a, _, b, _ = plt.gca().collections[:4]
    assert a.get_offsets()[:, 1].tolist() == [100, 110, 120]
    assert b.get_offsets()[:, 1].tolist() == [90]


def test_draw_cluster_fits_an_eo_on_group_a_when_given_none():
    zelorv.draw_cluster(SMALL, SMALL_LABELS, "Ypeak")
    fitted = zelorv.EO()(np.array([100.0, 110, 105, 120]))
    title = plt.gca().get_title()
    assert title.startswith("EO: Ypeak(%d to %d);  CP %.2f CPK %.2f(Samples 7, OK 7 100.00%%"
                            % (fitted.ya, fitted.yb, fitted.getcp(), fitted.getcpk()))


@pytest.mark.parametrize("max_seconds, drawn", [(600, [600, 600]), (750, [700, 750])])
def test_times_are_drawn_at_most_at_max_seconds_as_it_stands(monkeypatch, max_seconds, drawn):
    monkeypatch.setattr(zelorv, "MAX_SECONDS", max_seconds)
    df = pd.DataFrame({"Seconds": [700.0, 800], "CIntegral": [10.0, 12]})
    zelorv.draw_cluster(df, [0, 0], "CIntegral", eo=limits(5, 20))
    ax = plt.gca()
    # with every time beyond the edge, both limit lines shrink to the edge itself
    assert [list(l.get_xdata()) for l in ax.lines] == [[drawn[0], max_seconds]] * 2
    assert ax.collections[0].get_offsets()[:, 0].tolist() == drawn
    assert ax.collections[1].get_offsets().tolist() == [[sum(drawn) / 2, 11]]
    assert ax.get_ylabel() == "CIntegral(bar*s)"


@pytest.mark.parametrize("nan_row", [0, 1, 6])
def test_a_nan_time_in_group_a_starts_the_limit_lines_at_nan(nan_row):
    df = SMALL.copy()
    df.loc[nan_row, "Seconds"] = np.nan
    zelorv.draw_cluster(df, SMALL_LABELS, "Ypeak", eo=limits(100, 120))
    starts = [l.get_xdata()[0] for l in plt.gca().lines]
    assert len(starts) == 2 and all(np.isnan(x) for x in starts)


@pytest.mark.parametrize("fy, label", [("CIntegral", "CIntegral(bar*s)"),
                                       ("Integral", "Integral(bar*s)"), ("Pchip", "Pessure(bar)")])
def test_y_axis_label(fy, label):
    zelorv.draw_cluster(SMALL.rename(columns={"Ypeak": fy}), SMALL_LABELS, fy, eo=limits(1, 2))
    assert plt.gca().get_ylabel() == label


def test_draw_cluster_on_an_empty_table_draws_only_axes_and_legend():
    empty = SMALL.iloc[:0]
    assert zelorv.draw_cluster(empty, [], "Ypeak", "Seconds", eo=limits(100, 120)) is True
    ax = plt.gca()
    assert not (ax.lines or ax.collections or ax.get_title())
    assert ax.get_xlabel() == "Time(s)" and ax.get_legend().get_texts() == []


@pytest.mark.parametrize("call, error", [
    (lambda: zelorv.draw_cluster(SMALL, SMALL_LABELS, "Ypeak", eo=zelorv.EO()), AttributeError),
    (lambda: zelorv.draw_cluster(SMALL, [-1] * 7, "Ypeak"), ValueError),  # nothing to fit on
    (lambda: zelorv.draw_cluster(SMALL, SMALL_LABELS[:-1], "Ypeak", eo=limits(1, 2)), IndexError),
    (lambda: zelorv.draw_cluster(SMALL, SMALL_LABELS, "Pchip", eo=limits(1, 2)), KeyError),
    (lambda: zelorv.draw_cluster(SMALL, SMALL_LABELS, "Ypeak", "T", eo=limits(1, 2)), KeyError),
])
def test_draw_cluster_fails_before_drawing(call, error):
    with pytest.raises(error):
        call()
    assert nothing_drawn()


@pytest.mark.parametrize("y_db, message", [
    (np.zeros((7, 1)), "one-dimensional, one label per row: labels of shape (7, 1) for 7 rows"),
    ([SMALL_LABELS], "labels of shape (1, 7) for 7 rows"),
    (0, "labels of shape () for 7 rows"),
    (SMALL_LABELS[:-1], "7 rows, 6 labels"),
], ids=["column", "row", "scalar", "short"])
def test_draw_cluster_says_what_is_wrong_with_the_labels(y_db, message):
    with pytest.raises(IndexError, match=re.escape(message)):
        zelorv.draw_cluster(SMALL, y_db, "Ypeak", eo=limits(1, 2))
    assert nothing_drawn()


def test_draw_dbscan3_charts_the_groups_of_dbscan3():
    df = eo_table(120, seed=8, outliers=8)
    eo = zelorv.EO()(zelorv.dbscan3(df)["Pchip"].values)
    group_a, ya, yb = zelorv.draw_dbscan3(df, 2, eo=eo)
    pd.testing.assert_frame_equal(group_a, zelorv.dbscan3(df))
    assert (ya, yb) == (eo.ya, eo.yb)
    values = df["Pchip"].values
    ok = int(((values > ya) & (values < yb)).sum())
    ax = plt.gca()
    assert ax.get_title() == (
        "EO: Pchip(%d to %d);  CPK %.2f(Samples 120, OK %d %.2f%%, NG %d %.2f%%)"
        % (ya, yb, eo.getcpk(), ok, ok / 1.2, 120 - ok, (120 - ok) / 1.2))
    in_a = sklearn_labels(df) == 0
    drawn_a = ax.collections[0].get_offsets()
    assert drawn_a[:, 1].tolist() == values[in_a].tolist()
    assert drawn_a[:, 0].tolist() == np.minimum(df["Seconds"].values[in_a], 600).tolist()
    drawn_b = ax.collections[2].get_offsets()
    assert drawn_b[:, 0].max() == 600 and len(drawn_b) == (~in_a).sum()


@pytest.mark.parametrize("findex, fy, ylabel", [(0, "Seconds", "Pessure(bar)"),
                                                (-1, "CIntegral", "CIntegral(bar*s)")])
def test_draw_dbscan3_findex_chooses_the_feature(findex, fy, ylabel):
    df = eo_table(60)
    zelorv.draw_dbscan3(df, findex, eo=limits(0, 10000))
    ax = plt.gca()
    assert ax.get_title().startswith("EO: %s(0 to 10000)" % fy) and ax.get_ylabel() == ylabel


def test_draw_dbscan3_with_an_empty_group_a_draws_group_b_and_regions():
    df = eo_table(10)
    group_a, ya, yb = zelorv.draw_dbscan3(df, eo=limits(498, 502))
    assert group_a.empty and list(group_a.columns) == FIELDS and (ya, yb) == (498, 502)
    ax = plt.gca()
    assert not ax.lines and ax.get_title() == ""
    labels = [t.get_text().split()[0] for t in ax.get_legend().get_texts()]
    assert labels == ["B", "I", "II"]


class NoClustering:
    def fit_predict(self, points):
        raise AssertionError("clustered")


@pytest.mark.parametrize("eo, error", [(None, AttributeError), (zelorv.EO(), AttributeError)])
def test_draw_dbscan3_without_limits_neither_clusters_nor_draws(monkeypatch, eo, error):
    monkeypatch.setattr(zelorv, "DBSCAN", lambda **settings: NoClustering())
    with pytest.raises(error):
        zelorv.draw_dbscan3(eo_table(40), eo=eo)
    assert nothing_drawn()


def test_draw_dbscan3_with_findex_outside_fields_draws_nothing():
    with pytest.raises(IndexError):
        zelorv.draw_dbscan3(eo_table(40), 4, eo=limits(1, 2))
    assert nothing_drawn()


def test_two_charts_share_the_axes():
    zelorv.draw_cluster(SMALL, SMALL_LABELS, "Ypeak", eo=limits(100, 120))
    zelorv.draw_cluster(SMALL, SMALL_LABELS, "Ypeak", eo=limits(90, 130))
    ax = plt.gca()
    assert ax.get_title().startswith("EO: Ypeak(90 to 130)") and len(ax.lines) == 4
    assert len(ax.get_legend().get_texts()) == 4 + 4


class FixedLabels:
    """A script's clusterer whose labels do not fit the rows."""

    def __init__(self, labels):
        self.labels = labels

    def fit_predict(self, points):
        return self.labels


@pytest.mark.parametrize("labels", [np.zeros(3, np.int64), np.zeros(41, np.int64),
                                    np.zeros((40, 2), np.int64), np.int64(0)])
@pytest.mark.parametrize("call", [lambda df: zelorv.dbscan3(df),
                                  lambda df: zelorv.dbscan_core(df),
                                  lambda df: zelorv.cluster_dbscan3(df, "Ypeak")])
def test_a_clusterer_without_one_label_per_row_is_refused(monkeypatch, labels, call):
    monkeypatch.setattr(zelorv, "DBSCAN", lambda **settings: FixedLabels(labels))
    with pytest.raises(ValueError, match="labels for 40 rows"):
        call(eo_table(40))


class OneFeatureBad:
    """A script's clusterer: scikit-learn's labels for every feature but Pchip, `bad` for it."""

    def __init__(self, bad, **settings):
        self.bad, self.inner, self.calls = bad, DBSCAN(**settings), 0

    def fit_predict(self, points):
        self.calls += 1
        return self.bad if self.calls == 2 else self.inner.fit_predict(points)


@pytest.mark.parametrize("bad, shown", [
    (np.full(40, 0.4), "float64 labels for 'Pchip' (label 0 is 0.4)"),
    ([0.0] * 39 + [np.nan], "float64 labels for 'Pchip' (label 39 is nan)"),
    (np.r_[np.zeros(39), np.inf], "float64 labels for 'Pchip' (label 39 is inf)"),
    (np.r_[np.zeros(39, np.float32), 2.5], "float32 labels for 'Pchip' (label 39 is 2.5)"),
    (np.full(40, "0"), "<U1 labels for 'Pchip' (the first '0')"),
    ([None] * 40, "object labels for 'Pchip' (the first None)"),
    (np.zeros(40, bool), "bool labels for 'Pchip' (the first False)"),
], ids=["fraction", "nan", "inf", "float32-fraction", "texts", "none", "bools"])
@pytest.mark.parametrize("call", [lambda df: zelorv.dbscan3(df),
                                  lambda df: zelorv.dbscan_core(df),
                                  lambda df: zelorv.cluster_dbscan3(df, "Ypeak"),
                                  lambda df: zelorv.draw_dbscan3(df, eo=limits(0, 10000))],
                         ids=["dbscan3", "dbscan_core", "cluster_dbscan3", "draw_dbscan3"])
def test_labels_that_are_no_integers_are_refused_naming_the_feature(monkeypatch, bad, shown,
                                                                     call):
    monkeypatch.setattr(zelorv, "DBSCAN", lambda **settings: OneFeatureBad(bad, **settings))
    with pytest.raises(TypeError, match=re.escape(shown)):
        call(eo_table(40))


LABELS = [0] * 30 + [3] * 10


# Whole floats are cluster numbers as numpy compares them: 0.0 is cluster 0, -1.0 noise.
@pytest.mark.parametrize("given", [
    *(np.array(LABELS, dtype) for dtype in (np.int8, np.int32, np.int64, np.uint8, np.uint64,
                                            np.float32, np.float64)),
    LABELS,
    [0.0] * 30 + [-1.0] * 10,
], ids=["int8", "int32", "int64", "uint8", "uint64", "float32", "float64", "list",
        "float-noise"])
def test_labels_of_any_integer_type_or_whole_floats_are_taken(monkeypatch, given):
    monkeypatch.setattr(zelorv, "DBSCAN", lambda **settings: FixedLabels(given))
    df = eo_table(40)
    assert zelorv.dbscan_core(df).index.tolist() == df.index[:30].tolist()
    assert zelorv.cluster_dbscan3(df, "Ypeak").tolist() == [0] * 30 + [-1] * 10


TRIMMED_WHILE_CLUSTERED = textwrap.dedent("""
    import gc
    import matplotlib
    matplotlib.use("Agg")
    import numpy as np, pandas as pd
    from sklearn.cluster import DBSCAN
    import zelorv

    class Trimming:
        # A script's clusterer that, having labelled the last feature, drops rows from the
        # working table its points came from.
        calls = 0

        def __init__(self, **settings):
            self.inner = DBSCAN(**settings)

        def fit_predict(self, points):
            labels = self.inner.fit_predict(points)
            Trimming.calls += 1
            if Trimming.calls == 3:
                for table in gc.get_objects():
                    if isinstance(table, pd.DataFrame) and list(table.columns) == %(fields)r:
                        table.drop(table.index[5:], inplace=True)
            return labels

    zelorv.DBSCAN = Trimming
    rng = np.random.default_rng(1)
    df = pd.DataFrame({"Seconds": rng.uniform(25, 40, 400), "Ypeak": rng.normal(500, 8, 400),
                       "Pchip": rng.normal(320, 6, 400), "CIntegral": rng.normal(1500, 15, 400)})
    try:
        zelorv.draw_dbscan3(df, eo=zelorv.EO()(df["Ypeak"].values))
    except ValueError as e:
        print("refused:", e)
""") % {"fields": FIELDS}


def test_a_table_trimmed_while_it_is_clustered_is_refused_not_read_past_its_end():
    result = run_fresh(TRIMMED_WHILE_CLUSTERED)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("refused:") and "400" in result.stdout, result.stdout
