"""EO overlays of a curve page: what each overlay leaves on the current axes, read back from them."""
import struct

import matplotlib.pyplot as plt
import pytest

import zelorv
from conftest import count_statements

# Cycle 7 of batch 3 of order A-100, channel 1: time axis 10 s, value axis 1000 bar. The curve
# rises by 343.75 bar a second, so its fitted value at 1.2 s is 412.5.
LINE = struct.pack("<8f", 0, 0, 1, 343.75, 2, 687.5, 3, 1031.25)
BASE = """
    INSERT INTO ProductionOrder VALUES (1, 'A-100', NULL, NULL);
    INSERT INTO Batch VALUES (1, 1, '3', NULL, NULL, 10.0, 's', NULL);
    INSERT INTO ChannelInfo VALUES (1, 1, 1, 'Cavity 1', 1000.0, 'bar');
    INSERT INTO CycleData VALUES (7, 1, 1, '2026-03-01 06:00:00.000', 1, 0, 1);
    INSERT INTO CurveData VALUES (1, 7, 1, X'%s');
""" % LINE.hex()

# Definitions: (row, batch, channel, EO id, kind, X1, X2, Y1, Y2, Limit1, Limit2).
MAX = "INSERT INTO ProcessDataStatic VALUES (1, 1, 1, 1, 12, 1.0, 3.0, 300, 800, 0, 0);"
VT = "INSERT INTO ProcessDataStatic VALUES (2, 1, 1, 2, 1, 1.2, 1.9, 200, 600, 0, 0);"
HT = "INSERT INTO ProcessDataStatic VALUES (4, 1, 1, 4, 1002, 0, 0, 450, 0, 0, 0);"
INTEGRAL = "INSERT INTO ProcessDataStatic VALUES (3, 1, 1, 3, 18, 2.0, 4.0, 0, 0, 100, 150);"
DEFINITIONS = {"max": MAX, "vt": VT, "ht": HT, "integral": INTEGRAL}
# Results of the cycle, the max EO's first, both with the reference time 0.5 s.
RESULTS = """
    INSERT INTO ProcessData_EO VALUES (1, 7, 1, 1, 1, 1, 0.5);
    INSERT INTO ProcessData_EO VALUES (2, 7, 1, 1, 3, 1, 0.5);
    INSERT INTO ProcessValue VALUES (1, 1, 1, 812.5);
    INSERT INTO ProcessValue VALUES (2, 1, 2, 0.42);
    INSERT INTO ProcessValue VALUES (3, 2, 1, 123.25);
"""
EVERYTHING = BASE + MAX + VT + HT + INTEGRAL + RESULTS
# Limits stored as whole numbers, as a database with integer limit columns returns them.
WHOLE_LIMITS = """
    DROP TABLE ProcessDataStatic;
    CREATE TABLE ProcessDataStatic (ProcessDataStaticID INTEGER, BatchID INTEGER, ChannelNr INTEGER,
                                    EO_Rtth_Id INTEGER, EO_Rtth_Type INTEGER, X1 REAL, X2 REAL, Y1 REAL,
                                    Y2 REAL, Limit1 INTEGER, Limit2 INTEGER);
    INSERT INTO ProcessDataStatic VALUES (3, 1, 1, 3, 18, 2, 4, 0, 0, 600, 1000);
"""


@pytest.fixture(autouse=True)
def figure():
    plt.figure()
    yield
    plt.close("all")


@pytest.fixture
def curve_of(make_db):
    def make(script, name="small.sqlite"):
        return zelorv.OrvStore(make_db(script, name)).curve("A-100", "3", 1, 1)

    return make


def drawn():
    """Lines as (colour, style, [x1, x2, y1, y2]) and texts as (text, [x, y]) of the current axes."""
    ax = plt.gca()
    assert [line.get_linewidth() for line in ax.lines] == [1] * len(ax.lines)
    lines = [(line.get_color(), line.get_linestyle(), list(line.get_xdata()) + list(line.get_ydata()))
             for line in ax.lines]
    texts = [(text.get_text(), list(text.get_position())) for text in ax.texts]
    return lines, texts


def assert_drawn(lines, texts):
    got_lines, got_texts = drawn()
    assert [line[:2] for line in got_lines] == [line[:2] for line in lines]
    assert sum((line[2] for line in got_lines), []) == pytest.approx(sum((line[2] for line in lines), []))
    assert [text[0] for text in got_texts] == [text[0] for text in texts]
    assert sum((text[1] for text in got_texts), []) == pytest.approx(sum((text[1] for text in texts), []))


MAX_WINDOW = (
    [("blue", "-", [1.5, 3.5, 300, 300]), ("red", "-", [1.5, 3.5, 800, 800]),
     ("gray", "--", [1.5, 1.5, 300, 800]), ("gray", "--", [3.5, 3.5, 300, 800])],
    [("300.0", [2.5, 305]), ("800.0", [2.5, 805]), ("1.5", [1.55, 550.0]), ("3.5", [3.55, 550.0])],
)


@pytest.mark.parametrize("script, operation, lines, texts, result", [
    pytest.param(BASE + MAX + RESULTS, "draw_eomax", *MAX_WINDOW, None, id="max window shifted by XReference1"),
    pytest.param(BASE + MAX + "INSERT INTO ProcessDataStatic VALUES (5, 1, 1, 5, 12, 4.0, 6.0, 10, 20, 0, 0);"
                 + RESULTS + "INSERT INTO ProcessData_EO VALUES (3, 7, 1, 1, 5, 1, 0.0);",
                 "draw_eomax", *MAX_WINDOW, None, id="first of two max definitions"),
    pytest.param(BASE + HT, "draw_eoht", [("gray", "--", [0, 10.0, 450, 450])], [], None,
                 id="horizontal threshold across the batch's time axis"),
    pytest.param(BASE + VT, "draw_eovt", [("#03B566", "-", [1.2, 1.2, 200, 600])],
                 [("200.0", [1.2, 200]), ("600.0", [1.2, 600]),
                  ("Vt: 412.50, (200.00, 600.00) in 1.20", [0.1, 800])], None,
                 id="vertical threshold at X1 with the fitted value"),
    pytest.param(BASE + VT + "INSERT INTO ProcessDataStatic VALUES (6, 1, 1, 6, 1, 5.0, 5.0, 1, 2, 0, 0);",
                 "draw_eovt", [], [], None, id="two vertical thresholds draw nothing"),
    pytest.param(BASE + WHOLE_LIMITS + RESULTS, "draw_eointegral",
                 [("#E63C00", "--", [2.5, 4.5, 300.0, 300.0]), ("#00B464", "--", [2.5, 4.5, 500.0, 500.0]),
                  ("gray", "--", [2.5, 2.5, 0, 500.0]), ("gray", "--", [4.5, 4.5, 0, 500.0])],
                 [("600", [3.5, 305.0]), ("1000", [3.5, 505.0]), ("2.5", [2.55, 0]), ("4.5", [4.55, 0])], None,
                 id="integral limits as average levels, window shifted"),
    pytest.param(BASE + MAX + INTEGRAL + RESULTS, "draw_eointegral2", [],
                 [("Integral: 123.25, (100.00, 150.00) in (2.00, 4.00)", [0.1, 850])],
                 (1, 123.25, (2.0, 4.0), (100.0, 150.0)), id="integral text after a max result, times as stored"),
])
def test_each_overlay_draws_its_eo(curve_of, script, operation, lines, texts, result):
    assert getattr(curve_of(script), operation)() == result
    assert_drawn(lines, texts)


def test_the_integral_result_is_a_built_in_integer(curve_of):
    assert type(curve_of(BASE + INTEGRAL + RESULTS).draw_eointegral2()[0]) is int


@pytest.mark.parametrize("operation, kind", [
    ("draw_eomax", "max"), ("draw_eoht", "ht"), ("draw_eovt", "vt"), ("draw_eointegral", "integral"),
    ("draw_eointegral2", "integral"),
])
def test_without_a_definition_of_its_kind_an_overlay_draws_nothing(curve_of, operation, kind):
    others = "".join(sql for name, sql in DEFINITIONS.items() if name != kind)
    assert getattr(curve_of(BASE + others + RESULTS), operation)() is None
    assert drawn() == ([], [])


@pytest.mark.parametrize("script, operation, error", [
    pytest.param(BASE + MAX, "draw_eomax", IndexError, id="max definition without a result"),
    pytest.param(BASE + INTEGRAL, "draw_eointegral", IndexError, id="integral definition without a result"),
    pytest.param(BASE + INTEGRAL + RESULTS + "DELETE FROM ProcessValue WHERE ProcessData_EO_ID = 2;",
                 "draw_eointegral2", IndexError, id="integral result without values"),
    pytest.param(BASE + INTEGRAL + RESULTS + "UPDATE ProcessData_EO SET Result = 'yes' WHERE ProcessData_EO_ID = 2;",
                 "draw_eointegral2", ValueError, id="verdict that is no number"),
])
def test_incomplete_stored_data_fails_before_anything_is_drawn(curve_of, script, operation, error):
    with pytest.raises(error):
        getattr(curve_of(script), operation)()
    assert drawn() == ([], [])


# EOs of channel 2, which has no ChannelInfo row: no value range.
CHANNEL_2 = """
    INSERT INTO ProcessDataStatic VALUES (4, 1, 2, 4, 1002, 0, 0, 450, 0, 0, 0);
    INSERT INTO ProcessDataStatic VALUES (3, 1, 2, 3, 18, 2.0, 4.0, 0, 0, 100, 150);
    INSERT INTO ProcessData_EO VALUES (2, 7, 1, 2, 3, 1, 0.5);
    INSERT INTO ProcessValue VALUES (3, 2, 1, 123.25);
"""


@pytest.mark.parametrize("operation", ["draw_eoht", "draw_eointegral2"])
def test_a_channel_without_its_value_range_fails_before_any_eo_query(curve_of, operation):
    curve = curve_of(BASE + CHANNEL_2)
    curve.channel_nr = 2  # the constructor itself needs the range, so the curve is turned after it
    seen = count_statements(curve.con)
    with pytest.raises(StopIteration):
        getattr(curve, operation)()
    assert seen[-1] == "select Range, Unit from ChannelInfo where BatchID = 1 and ChannelNr = 2"
    assert drawn() == ([], [])


def test_an_integral_window_of_zero_width_is_refused_before_anything_is_drawn(curve_of):
    curve = curve_of(BASE + INTEGRAL.replace("2.0, 4.0", "2.0, 2.0") + RESULTS)
    with pytest.raises(ValueError, match="integral EO 3 has a window of zero width"):
        curve.draw_eointegral()
    assert drawn() == ([], [])


def test_a_failing_fit_leaves_the_vertical_segment_and_its_levels(curve_of):
    curve = curve_of(BASE.replace(LINE.hex(), "") + VT)
    with pytest.raises(ValueError):
        curve.draw_eovt()
    assert_drawn([("#03B566", "-", [1.2, 1.2, 200, 600])], [("200.0", [1.2, 200]), ("600.0", [1.2, 600])])


def test_axis_ends_come_from_the_attributes_or_the_database_as_each_overlay_reads_them(curve_of):
    curve = curve_of(EVERYTHING)
    curve.xrange, curve.yrange = 20.0, 2000.0  # the database still says 10 s and 1000 bar
    for operation in ["draw_eomax", "draw_eoht", "draw_eovt", "draw_eointegral", "draw_eointegral2"]:
        getattr(curve, operation)()
    lines, texts = drawn()
    positions = dict(texts)
    assert positions["1.5"] == pytest.approx([1.6, 550])  # max: time offset from xrange
    assert lines[4][2] == [0, 10.0, 450, 450]  # ht: getxrange()
    assert positions["Vt: 412.50, (200.00, 600.00) in 1.20"] == pytest.approx([0.2, 1600])
    assert positions["2.5"] == pytest.approx([2.6, 0])  # integral window: xrange
    assert positions["Integral: 123.25, (100.00, 150.00) in (2.00, 4.00)"] == pytest.approx([0.1, 850])


def test_each_overlay_sends_its_own_statements(curve_of):
    curve = curve_of(EVERYTHING)
    seen = count_statements(curve.con)
    for operation in ["draw_eomax", "draw_eoht", "draw_eovt", "draw_eointegral", "draw_eointegral2"]:
        getattr(curve, operation)()
    assert [sql for sql in seen if "Process" in sql] == [
        "select * from  ProcessDataStatic where BatchID=1 and ChannelNr=1 and EO_Rtth_Type=12",
        "select * from  ProcessData_EO where CycleID = 7 and ChannelNr = 1 and EOid = 1",
        "select * from  ProcessDataStatic where BatchID=1 and ChannelNr=1 and EO_Rtth_Type=1002",
        "select * from  ProcessDataStatic where BatchID=1 and ChannelNr=1 and EO_Rtth_Type=1",
        "select * from  ProcessDataStatic where BatchID=1 and ChannelNr=1 and EO_Rtth_Type=18",
        "select * from  ProcessData_EO where CycleID = 7 and ChannelNr = 1 and EOid = 3",
        "select * from  ProcessData_EO where CycleID = 7 and ChannelNr = 1",
        "select * from  ProcessDataStatic where BatchID= 1 and ChannelNr = 1 and EO_Rtth_Type = 18 and EO_Rtth_Id = 1",
        "select * from  ProcessDataStatic where BatchID= 1 and ChannelNr = 1 and EO_Rtth_Type = 18 and EO_Rtth_Id = 3",
        "select * from  ProcessValue where ProcessData_EO_ID = 2",
    ]


def test_the_overlays_list_the_same_stored_results_as_the_report(curve_of):
    curve = curve_of(EVERYTHING)
    records = curve.get_eoprocessdata()
    assert records == curve.get_processdata_eo() == [(1, 7, 1, 1, 1, 1, 0.5), (2, 7, 1, 1, 3, 1, 0.5)]
    assert type(records[0]).__name__ == "ProcessData_EO"
    assert curve_of(BASE, "bare.sqlite").get_eoprocessdata() == []
