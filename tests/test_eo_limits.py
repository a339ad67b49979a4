"""Stored EO limits of a curve: the definition rows of its batch and channel and the limits per kind."""

import openpyxl
import pytest

import zelorv
from conftest import count_statements

# Batch 1, cycle 1. Channel 1 defines every kind under the default numbers: max 1 (and a second max
# row under number 1, which comes back later), vt 2 with its limits stored upper first, integral 3,
# a horizontal threshold under number 1, a max under number 5, and EO number 0 both as a vt and as a
# threshold. Channel 2 defines only a vt; channel 3 only EOs under numbers geteos does not read.
LIMITS = """
    INSERT INTO ProductionOrder VALUES (1, 'A-100', NULL, NULL);
    INSERT INTO Batch VALUES (1, 1, '3', NULL, NULL, 10.0, 's', NULL);
    INSERT INTO ChannelInfo VALUES (1, 1, 1, 'Cavity 1', 1000.0, 'bar');
    INSERT INTO ChannelInfo VALUES (2, 1, 2, 'Cavity 2', 1000.0, 'bar');
    INSERT INTO ChannelInfo VALUES (3, 1, 3, 'Cavity 3', 1000.0, 'bar');
    INSERT INTO CycleData VALUES (7, 1, 1, '2026-03-01 06:00:00.000', 1, 0, 1);
    INSERT INTO CurveData VALUES (1, 7, 1, X'');
    INSERT INTO CurveData VALUES (2, 7, 2, X'');
    INSERT INTO CurveData VALUES (3, 7, 3, X'');
    INSERT INTO ProcessDataStatic VALUES (1, 1, 1, 1, 12, 0.5, 1.7, 300.0, 900.0, 0, 0);
    INSERT INTO ProcessDataStatic VALUES (2, 1, 1, 2, 1, 2.6, 2.6, 600.0, 200.0, 0, 0);
    INSERT INTO ProcessDataStatic VALUES (3, 1, 1, 3, 18, 1.1, 5.1, 0, 0, 100.0, 150.0);
    INSERT INTO ProcessDataStatic VALUES (4, 1, 1, 1, 1002, 0, 0, 250.0, 0, 0, 0);
    INSERT INTO ProcessDataStatic VALUES (5, 1, 1, 5, 12, 0.2, 0.8, 10.0, 20.0, 0, 0);
    INSERT INTO ProcessDataStatic VALUES (6, 1, 1, 1, 12, 0.4, 1.8, 350.0, 950.0, 0, 0);
    INSERT INTO ProcessDataStatic VALUES (7, 1, 1, 0, 1, 3.0, 3.0, 1.0, 2.0, 0, 0);
    INSERT INTO ProcessDataStatic VALUES (8, 1, 1, 0, 1002, 0, 0, 3.0, 0, 0, 0);
    INSERT INTO ProcessDataStatic VALUES (9, 1, 2, 2, 1, 3.0, 3.0, 100.0, 400.0, 0, 0);
    INSERT INTO ProcessDataStatic VALUES (10, 1, 3, 7, 1, 3.0, 3.0, 100.0, 400.0, 0, 0);
    INSERT INTO ProcessDataStatic VALUES (11, 1, 3, 4, 12, 0.5, 1.7, 300.0, 900.0, 0, 0);
"""

COLUMNS = ["ProcessDataStaticID", "BatchID", "ChannelNr", "EO_Rtth_Id", "EO_Rtth_Type", "X1", "X2", "Y1",
           "Y2", "Limit1", "Limit2"]
WHERE = "select * from  ProcessDataStatic where BatchID= 1 and ChannelNr = 1 and EO_Rtth_Id = "


@pytest.fixture
def host(make_db):
    return make_db(LIMITS)


def curve(host, channel_nr=1):
    return zelorv.OrvStore(host).curve("A-100", "3", 1, channel_nr)


@pytest.mark.parametrize("args, statement, ids", [
    ((), WHERE + "0 and EO_Rtth_Type < 1000", [7]),
    ((1,), WHERE + "1 and EO_Rtth_Type < 1000", [1, 6]),
    ((1, 1002), WHERE + "1 and EO_Rtth_Type = 1002 ", [4]),
    ((5, 12), WHERE + "5 and EO_Rtth_Type = 12 ", [5]),
    ((2.0, 1.0), WHERE + "2 and EO_Rtth_Type = 1 ", [2]),
    ((9, 12), WHERE + "9 and EO_Rtth_Type = 12 ", []),
])
def test_definition_rows_by_number_and_kind(host, args, statement, ids):
    c = curve(host)
    seen = count_statements(c.con)
    rows = c.getprocessdatastaticid(*args)
    assert seen == [statement]
    assert list(rows.columns) == COLUMNS
    assert rows.ProcessDataStaticID.tolist() == ids
    assert list(rows.index) == list(range(len(ids)))


@pytest.mark.parametrize("getter, args, expected", [
    ("geteomax", (), (300.0, 900.0)),  # the first of two rows under number 1
    ("geteomax", (5,), (10.0, 20.0)),
    ("geteovt", (), (600.0, 200.0)),  # as stored, not reordered
    ("geteovt", (0, 1), (1.0, 2.0)),
    ("geteovt", (2, None), (600.0, 200.0)),  # no kind: any EO proper under the number
    ("geteointegral", (), (100.0, 150.0)),
    ("geteoht", (), 250.0),
    ("geteoht", (0,), 3.0),
])
def test_each_getter_reads_its_limits_from_the_first_row(host, getter, args, expected):
    c = curve(host)
    seen = count_statements(c.con)
    assert getattr(c, getter)(*args) == expected
    assert len(seen) == 1


@pytest.mark.parametrize("getter, args, error", [
    ("geteomax", (9,), IndexError),
    ("geteoht", (2,), IndexError),
    ("geteomax", ("1",), TypeError),
    ("geteovt", (2, "1"), TypeError),
    ("getprocessdatastaticid", (None,), TypeError),
])
def test_a_missing_definition_or_a_number_that_is_no_number_fails(host, getter, args, error):
    with pytest.raises(error):
        getattr(curve(host), getter)(*args)


@pytest.mark.parametrize("channel_nr, expected", [
    (1, ([(300.0, 900.0), (600.0, 200.0), (100.0, 150.0)], ["最大值", "垂直阈值", "积分值"])),
    (2, ([(100.0, 400.0)], ["垂直阈值"])),
    (3, ([], [])),
])
def test_geteos_collects_the_kinds_that_are_defined(host, channel_nr, expected):
    assert curve(host, channel_nr).geteos() == expected


def test_geteos_finds_its_getters_by_name_and_lets_other_errors_through(host):
    c = curve(host)

    class Skipped(IndexError):
        pass

    def missing():
        raise Skipped("no row")

    c.geteomax = lambda: ("replaced", 1)
    c.geteovt = missing
    assert c.geteos() == ([("replaced", 1), (100.0, 150.0)], ["最大值", "积分值"])

    def broken():
        raise KeyError("Limit1")

    c.geteointegral = broken
    with pytest.raises(KeyError):
        c.geteos()


def test_the_limits_fill_the_limit_adjustment_sheet(store, summary, db, tmp_path):
    c = store.curve(summary["order_nrs"][0], "1", 1, 2)
    eos, names = c.geteos()
    zelorv.eowrite(str(tmp_path / "limits"), "2", eos, names, 2)
    sheet = openpyxl.load_workbook(tmp_path / "limits.xlsx")["2"]
    stored = []
    for number, kind, lower, upper in ((1, 12, "Y1", "Y2"), (2, 1, "Y1", "Y2"), (3, 18, "Limit1", "Limit2")):
        row = db.execute("select %s, %s from ProcessDataStatic where BatchID = ? and ChannelNr = 2 and EO_Rtth_Id = ?"
                         " and EO_Rtth_Type = ?" % (lower, upper), (c.batch_id, number, kind)).fetchone()
        if row:
            stored.append(row)
    assert stored, "the generated batch defines EOs on channel 2"
    written = [tuple(cell.value for cell in row) for row in sheet.iter_rows(min_row=4, max_col=4)]
    assert written == [(2, name) + limits for name, limits in zip(names, stored)]


def test_the_definitions_are_read_as_pandas_reads_them(make_db, monkeypatch):
    import pandas as pd

    c = curve(make_db(LIMITS))
    rows = c.getprocessdatastaticid(1)
    pd.testing.assert_frame_equal(rows, pd.read_sql(WHERE + "1 and EO_Rtth_Type < 1000", c.con))
    # a read_sql put in pandas' place is the one asked
    asked = []
    monkeypatch.setattr(zelorv, "pd", type("Pandas", (), {"read_sql": staticmethod(
        lambda sql, con, params=None: asked.append(sql) or rows)}))
    assert c.geteomax(4) == (300.0, 900.0)
    assert asked == [WHERE + "4 and EO_Rtth_Type = 12 "]
    monkeypatch.undo()
    # a statement the database refuses fails with the table library's own error
    gone = curve(make_db(LIMITS + "DROP TABLE ProcessDataStatic;", "gone.sqlite"))
    with pytest.raises(pd.errors.DatabaseError, match="no such table"):
        gone.geteos()
