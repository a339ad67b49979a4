"""What the import of zelorv leaves behind: names, constants, classes, defaults, colour cycle."""
import datetime
import itertools
import os
import subprocess
import sys

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest

import zelorv


def test_library_names_are_bound():
    import collections
    import configparser
    import contextlib

    import matplotlib
    import matplotlib.lines
    import scipy.interpolate
    import skimage.measure
    import sklearn.cluster
    import xlsxwriter
    from matplotlib.backends.backend_pdf import PdfPages

    import exceltools

    expected = {
        "os": os, "sys": sys, "datetime": datetime, "xlsxwriter": xlsxwriter,
        "contextlib": contextlib, "contextmanager": contextlib.contextmanager,
        "configparser": configparser, "np": np, "pd": pd, "mpl": matplotlib, "plt": plt,
        "count": itertools.count, "namedtuple": collections.namedtuple,
        "defaultdict": collections.defaultdict, "interpolate": scipy.interpolate,
        "Line2D": matplotlib.lines.Line2D, "PdfPages": PdfPages, "measure": skimage.measure,
        "DBSCAN": sklearn.cluster.DBSCAN, "excelwrite": exceltools.excelwrite,
    }
    for name, obj in expected.items():
        assert getattr(zelorv, name) is obj, name
    import pymssql
    assert zelorv.pymssql is pymssql


@pytest.mark.parametrize("name, kind, value", [
    ("EPS", int, 60),
    ("MIN_SAMPLES", int, 30),
    ("MAX_SECONDS", int, 600),
    ("_fields", list, ["Seconds", "Ypeak", "Pchip", "CIntegral"]),
    ("font_chinese", str, "Microsoft YaHei"),
])
def test_module_constants(name, kind, value):
    got = getattr(zelorv, name)
    assert type(got) is kind and got == value


def test_cmap24_and_the_colour_cycle():
    assert type(zelorv.cmap24) is tuple and len(zelorv.cmap24) == 24
    assert zelorv.cmap24[0] == "#0080FF" and zelorv.cmap24[23] == "#00A7A7"
    fig, ax = plt.subplots()
    try:
        colours = [ax.plot([0, 1], [0, i])[0].get_color() for i in range(25)]
    finally:
        plt.close(fig)
    assert [c.upper() for c in colours[:24]] == list(zelorv.cmap24)
    assert colours[1].upper() == "#FF0000"
    assert colours[24].upper() == "#0080FF"


def test_reference_template_shape():
    text = zelorv.reference_s
    lines = text.split("\n")
    assert len(text) == 884 and len(lines) == 49
    assert lines[0] == "Trivane RuVo Reference Curve" and lines[-1] == "s,bar"
    assert lines[24].startswith("RuvoIP,")
    address = lines[24][len("RuvoIP,"):]
    parts = address.split(".")
    assert len(parts) == 4 and all(p.isdigit() and 0 <= int(p) <= 255 for p in parts)
    fields = sorted(set(text[i + 1:text.index("}", i)] for i in range(len(text)) if text[i] == "{"))
    assert len(fields) == 17 and "channelnr" in fields and "host" not in fields


@pytest.mark.parametrize("cls, bases", [
    ("EO", ()), ("OrvStore", ()), ("RuvoZEL", ()), ("RuvoDraw", ()), ("RuvoReport", ()),
    ("RuvoOrder", ("RuvoZEL",)), ("RuvoBatch", ("RuvoZEL",)), ("RuvoCycle", ("RuvoZEL",)),
    ("RuvoCurve", ("RuvoZEL", "RuvoDraw", "RuvoReport")),
])
def test_classes_are_plain_python_classes(cls, bases):
    c = getattr(zelorv, cls)
    assert type(c) is type and c.__module__ == "zelorv" and c.__doc__ is None
    assert c.__bases__ == (tuple(getattr(zelorv, b) for b in bases) or (object,))
    # Instances take any attribute, as scripts expect of these classes.
    obj = object.__new__(c)
    obj.anything = 1
    assert obj.anything == 1


@pytest.mark.parametrize("cls, attrs", [
    ("EO", [("TOLERANCE", float, 0.1), ("SIGMA", int, 3), ("MA", int, 0)]),
    ("OrvStore", [("outpath", str, "out"), ("channel_idx", int, 0)]),
    ("RuvoReport", [("zel_fields", list, ["CycleID", "OrderNr", "BatchNr", "CycleNr", "Time",
                                          "GoodParts", "BadParts", "TotalResult"])]),
])
def test_class_attributes(cls, attrs):
    c = getattr(zelorv, cls)
    for name, kind, value in attrs:
        got = vars(c)[name]
        assert type(got) is kind and got == value, name


def test_class_attributes_come_first_in_their_order():
    assert list(vars(zelorv.OrvStore))[1:6] == ["outpath", "host", "con", "cur", "channel_idx"]
    assert list(vars(zelorv.EO))[1:4] == ["TOLERANCE", "SIGMA", "MA"]
    assert list(vars(zelorv.RuvoDraw))[1:3] == ["zel_pdfs", "zel_counts"]
    assert list(vars(zelorv.RuvoReport))[1:3] == ["zel_fields", "zel_report"]
    assert list(vars(zelorv.RuvoZEL))[1:2] == ["savepath"]


def test_eo_members_come_in_the_order_of_its_class_body():
    members = [name for name in vars(zelorv.EO) if not name.startswith("__") or name in
               ("__init__", "__call__")]
    assert members == ["TOLERANCE", "SIGMA", "MA", "__init__", "__call__", "getlimit", "getcpk",
                       "getcp", "getabstolerance", "getcenter", "getcl", "abstolerance", "center",
                       "getk"]


def test_store_class_connection_is_the_configured_one(db_path):
    assert zelorv.OrvStore.host == "sqlite:" + db_path
    rows = zelorv.OrvStore.cur.execute("select count(*) from ProductionOrder").fetchall()
    assert rows[0][0] >= 1


def test_report_writer_is_made_once():
    import exceltools

    assert type(zelorv.RuvoReport.zel_report) is type(exceltools.excelwrite())
    assert zelorv.RuvoCurve.zel_report is zelorv.RuvoReport.zel_report


# A fresh interpreter whose clock stands one second before midnight while zelorv loads, then
# moves on to the next day; the script also changes directory after the import. Of the chart
# settings the import sets the colour cycle only: figure size and font stay the library's own.
LOAD_STATE = """
import datetime, os, time
import matplotlib
before_midnight = time.mktime((2030, 6, 15, 23, 59, 59, 0, 0, -1))
time.time = lambda: before_midnight
import zelorv
time.time = lambda: before_midnight + 2
os.chdir(%r)
counts = zelorv.RuvoDraw.zel_counts
print(repr(zelorv.today), repr(datetime.date.today()), zelorv.RuvoZEL.savepath,
      zelorv.RuvoDraw.zel_pdfs, [next(counts[k]) for k in ("OK", "OK", "NG", "OK", "NG")],
      [matplotlib.rcParams[k] == matplotlib.rcParamsDefault[k]
       for k in ("figure.figsize", "font.sans-serif", "axes.unicode_minus", "axes.prop_cycle")])
"""


def test_what_the_import_fixes_at_load_stays(tmp_path):
    here = os.path.dirname(__file__)
    out = subprocess.run([sys.executable, "-c", LOAD_STATE % str(tmp_path)], cwd=here,
                         capture_output=True, text=True, check=True).stdout
    assert out.strip() == ("datetime.date(2030, 6, 15) datetime.date(2030, 6, 16) %s {} "
                           "[0, 1, 0, 2, 1] [True, True, True, False]" % here)


def test_nothing_carries_a_documentation_text():
    assert zelorv.__doc__ is None
    for name in ("connect", "gethostbyconfig", "mpl_font", "mpl_figsize"):
        assert getattr(zelorv, name).__doc__ is None, name


def test_chart_setting_defaults_are_bound_at_load(monkeypatch):
    import matplotlib

    monkeypatch.setattr(zelorv, "font_chinese", "Some Other Font")
    saved = dict(matplotlib.rcParams)
    try:
        zelorv.mpl_font()
        assert matplotlib.rcParams["font.sans-serif"] == ["Microsoft YaHei"]
        assert matplotlib.rcParams["axes.unicode_minus"] is False
        zelorv.mpl_figsize()
        assert list(matplotlib.rcParams["figure.figsize"]) == [11.692913385826772,
                                                               8.267716535433072]
        zelorv.mpl_figsize(height=3)
        assert list(matplotlib.rcParams["figure.figsize"]) == [11.692913385826772, 3]
    finally:
        matplotlib.rcParams.update(saved)


def test_chart_font_renders_the_chinese_labels(recwarn):
    import matplotlib

    saved = dict(matplotlib.rcParams)
    fig = plt.figure()
    try:
        zelorv.mpl_font()
        fig.suptitle("最大值 垂直阈值 积分值")
        fig.canvas.draw()
    finally:
        plt.close(fig)
        matplotlib.rcParams.update(saved)
    assert not [w for w in recwarn if "Glyph" in str(w.message) or "findfont" in str(w.message)]


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="names as GCC mangles them")
def test_the_shared_object_exports_its_entry_point_and_not_the_numeric_core():
    import ctypes

    library = ctypes.CDLL(zelorv.__file__)
    assert hasattr(library, "PyInit_zelorv")
    for symbol in ("_ZN6zelorv7numeric12sample_countEm", "_ZN6zelorv7numeric7eo_meanEPKdm",
                   "_ZNK6zelorv7numeric5Pchip9integrateEdd"):
        assert not hasattr(library, symbol), symbol
