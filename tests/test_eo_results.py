"""Stored EO results of a curve: its ProcessData_EO records and one result mapping per EO kind."""

import pytest

import zelorv
from conftest import count_statements

# One cycle on channel 1 with a hand-checked set of stored results. Definitions: max EO 1 (window
# 0.5..1.7), vt EO 2 at 2.6 s, integral EO 3 over 1.1..5.1 with limits 100..150, and a second max
# definition 4. Results come back in the order 3 (max, id 4), 1 (vt), 2 (max, id 1), 5 (integral).
CYCLE = """
    INSERT INTO ProductionOrder VALUES (1, 'A-100', NULL, NULL);
    INSERT INTO Batch VALUES (1, 1, '3', NULL, NULL, 10.0, 's', NULL);
    INSERT INTO ChannelInfo VALUES (1, 1, 1, 'Cavity 1', 1000.0, 'bar');
    INSERT INTO ChannelInfo VALUES (2, 1, 2, 'Cavity 2', 1000.0, 'bar');
    INSERT INTO CycleData VALUES (7, 1, 1, '2026-03-01 06:00:00.000', 1, 0, 1);
    INSERT INTO CurveData VALUES (1, 7, 1, X'');
    INSERT INTO CurveData VALUES (2, 7, 2, X'');
    INSERT INTO ProcessDataStatic VALUES (1, 1, 1, 1, 12, 0.5, 1.7, 300.0, 900.0, 0, 0);
    INSERT INTO ProcessDataStatic VALUES (2, 1, 1, 2, 1, 2.6, 2.6, 200.0, 600.0, 0, 0);
    INSERT INTO ProcessDataStatic VALUES (3, 1, 1, 3, 18, 1.1, 5.1, 0, 0, 100.0, 150.0);
    INSERT INTO ProcessDataStatic VALUES (4, 1, 1, 4, 12, 0.25, 0.75, 10.0, 20.0, 0, 0);
    -- Without its key and index the results come back in the order they were written.
    PRAGMA foreign_keys = OFF;
    DROP TABLE ProcessData_EO;
    CREATE TABLE ProcessData_EO (ProcessData_EO_ID INTEGER, CycleID INTEGER, BatchID INTEGER, ChannelNr INTEGER,
                                 EOId INTEGER, Result INTEGER, XReference1 REAL);
    INSERT INTO ProcessData_EO VALUES (3, 7, 1, 1, 4, 0, 1.0);
    INSERT INTO ProcessData_EO VALUES (1, 7, 1, 1, 2, 1, 1.5);
    INSERT INTO ProcessData_EO VALUES (2, 7, 1, 1, 1, 1, 1.5);
    INSERT INTO ProcessData_EO VALUES (5, 7, 1, 1, 3, 0, 1.5);
    INSERT INTO ProcessValue VALUES (1, 3, 1, 15.0);
    INSERT INTO ProcessValue VALUES (2, 3, 2, 0.1);
    INSERT INTO ProcessValue VALUES (3, 1, 1, 412.5);
    INSERT INTO ProcessValue VALUES (4, 2, 1, 812.5);
    INSERT INTO ProcessValue VALUES (5, 2, 2, 0.42);
    INSERT INTO ProcessValue VALUES (6, 5, 1, 123.25);
"""


@pytest.fixture
def curve(make_db):
    host = make_db(CYCLE.replace("VALUES (3, 7, 1, 1, 4,", "VALUES (3, 7, 1, 1, 9,"))
    return zelorv.OrvStore(host).curve("A-100", "3", 1, 1)


def test_records_are_the_rows_of_the_cycle_and_channel_in_database_order(make_db):
    curve = zelorv.OrvStore(make_db(CYCLE)).curve("A-100", "3", 1, 1)
    records = curve.get_processdata_eo()
    assert [r.ProcessData_EO_ID for r in records] == [3, 1, 2, 5]
    assert type(records[0]).__name__ == "ProcessData_EO"
    assert type(records[0])._fields == ("ProcessData_EO_ID", "CycleID", "BatchID", "ChannelNr", "EOId",
                                        "Result", "XReference1")
    assert records[1] == (1, 7, 1, 1, 2, 1, 1.5)
    assert type(curve.get_processdata_eo()[0]) is not type(records[0])  # made anew at every call
    assert zelorv.OrvStore(make_db(CYCLE, "other.sqlite")).curve("A-100", "3", 1, 2).get_processdata_eo() == []


@pytest.mark.parametrize("getter, expected", [
    ("get_eo_vt", {"Vt": 412.5, "VtResult": 1, "XatVt": 2.6}),
    ("get_eo_max", {"Ymax": 812.5, "YmaxResult": 1, "XatYmax": 1.92, "XReference1": 1.5, "MaxTa": 0.5,
                    "MaxTb": 1.7}),
    ("get_eo_integral", {"Integral": 123.25, "IntegralResult": 0, "IntegralMin": 100.0, "IntegralMax": 150.0,
                         "IntegralTa": 1.1, "IntegralTb": 5.1}),
])
def test_each_kind_gives_its_keys_in_order(curve, getter, expected):
    result = getattr(curve, getter)()
    assert list(result) == list(expected)
    assert result == pytest.approx(expected, abs=1e-12)
    assert [type(v) for k, v in result.items() if k.endswith("Result")] == [int]


def test_the_first_result_of_a_kind_in_database_order_is_taken(make_db):
    curve = zelorv.OrvStore(make_db(CYCLE)).curve("A-100", "3", 1, 1)
    seen = count_statements(curve.con)
    assert curve.get_eo_max() == pytest.approx({"Ymax": 15.0, "YmaxResult": 0, "XatYmax": 1.1,
                                                "XReference1": 1.0, "MaxTa": 0.25, "MaxTb": 0.75})
    # the records, one definition for the first record, and its values: the search stops there
    assert seen == ["select * from  ProcessData_EO where CycleID = 7 and ChannelNr = 1",
                    "select * from  ProcessDataStatic where BatchID= 1 and ChannelNr = 1 and EO_Rtth_Type = 12"
                    " and EO_Rtth_Id = 4",
                    "select * from  ProcessValue where ProcessData_EO_ID = 3"]
    seen.clear()
    curve.get_eo_integral()
    assert len(seen) == 1 + 4 + 1


def test_a_curve_without_results_gives_none_for_every_kind(make_db):
    curve = zelorv.OrvStore(make_db(CYCLE)).curve("A-100", "3", 1, 2)
    assert (curve.get_eo_vt(), curve.get_eo_max(), curve.get_eo_integral()) == (None, None, None)


@pytest.mark.parametrize("change, getter, error", [
    ("DELETE FROM ProcessValue WHERE ValueNr = 2 AND ProcessData_EO_ID = 2;", "get_eo_max", IndexError),
    ("DELETE FROM ProcessValue WHERE ProcessData_EO_ID = 1;", "get_eo_vt", IndexError),
    ("UPDATE ProcessData_EO SET Result = 'yes' WHERE ProcessData_EO_ID = 5;", "get_eo_integral", ValueError),
    # the verdict is converted before any value is read
    ("UPDATE ProcessData_EO SET Result = 'yes' WHERE ProcessData_EO_ID = 2;"
     "DELETE FROM ProcessValue WHERE ProcessData_EO_ID = 2;", "get_eo_max", ValueError),
])
def test_incomplete_results_fail_where_they_are_read(make_db, change, getter, error):
    host = make_db(CYCLE.replace("VALUES (3, 7, 1, 1, 4,", "VALUES (3, 7, 1, 1, 9,") + change)
    with pytest.raises(error):
        getattr(zelorv.OrvStore(host).curve("A-100", "3", 1, 1), getter)()


def test_the_stored_results_feed_the_cursor_triple_and_the_stored_peak(curve):
    assert curve.getcursorbyeo() == pytest.approx((2.6, 1.1, 5.1))
    assert curve.getpeak1() == pytest.approx((812.5, 1.92))
