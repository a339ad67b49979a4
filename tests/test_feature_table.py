"""The per-cycle feature table of a batch: one row per cycle, features at the cursor and interval."""

import struct

import pandas as pd
import pytest

import zelorv
from conftest import count_statements


def ramp(slope):
    """Samples of y = slope * x at x = 0..4: the fitted curve is the line itself, so its value at a
    time and its integral over an interval can be checked by hand."""
    return struct.pack("<10f", *[v for x in range(5) for v in (x, slope * x)]).hex()


# Cycles 3, 1, 2 of batch 1 come back in that order (CycleID order, no (BatchID, CycleNr) index).
# CycleID 1 is the device's first cycle; cycle 2 is bad. Each curve is a ramp of slope 100 times
# the cycle number. Cycle 1 stores a vt result at 1.5 s and an integral result over 1 .. 3 s: the
# batch's cursor triple. Batch 2 has no cycles.
BATCH = """
    INSERT INTO Ruvo VALUES (1, 'A', 'RV-1', NULL);
    INSERT INTO ProductionOrder VALUES (1, 'A-100', NULL, NULL);
    INSERT INTO Batch VALUES (1, 1, '1', 1, NULL, 10.0, 's', NULL);
    INSERT INTO Batch VALUES (2, 1, '2', 1, NULL, 10.0, 's', NULL);
    INSERT INTO ChannelInfo VALUES (1, 1, 1, 'Cavity 1', 1000.0, 'bar');
    DROP TABLE CycleData;
    CREATE TABLE CycleData (CycleID INTEGER PRIMARY KEY, BatchID INTEGER, CycleNr INTEGER, Time DATETIME,
                            GoodParts REAL, BadParts REAL, TotalResult INTEGER);
    INSERT INTO CycleData VALUES (1, 1, 3, '2026-03-01 06:00:00.000', 1, 0, 1);
    INSERT INTO CycleData VALUES (2, 1, 1, '2026-03-01 06:00:30.500', 1, 0, 1);
    INSERT INTO CycleData VALUES (3, 1, 2, '2026-03-01 06:01:05.000', 0, 1, 0);
    INSERT INTO CurveData VALUES (1, 1, 1, X'%s');
    INSERT INTO CurveData VALUES (2, 2, 1, X'%s');
    INSERT INTO CurveData VALUES (3, 3, 1, X'%s');
    INSERT INTO ProcessDataStatic VALUES (1, 1, 1, 2, 1, 1.5, 1.5, 0, 1000, 0, 0);
    INSERT INTO ProcessDataStatic VALUES (2, 1, 1, 3, 18, 1.0, 3.0, 0, 0, 0, 5000);
    INSERT INTO ProcessData_EO VALUES (1, 2, 1, 1, 2, 1, 0.0);
    INSERT INTO ProcessData_EO VALUES (2, 2, 1, 1, 3, 1, 0.0);
    INSERT INTO ProcessValue VALUES (1, 1, 1, 150.0);
    INSERT INTO ProcessValue VALUES (2, 2, 1, 400.0);
""" % (ramp(300), ramp(100), ramp(200))

COLUMNS = ["CycleID", "CycleNr", "Result", "Seconds", "Ypeak", "Pchip", "CIntegral"]


@pytest.fixture
def batch(make_db):
    return zelorv.OrvStore(make_db(BATCH)).batch("A-100", "1")


def table(rows, columns=COLUMNS):
    return pd.DataFrame([[float(v) for v in row] for row in rows], columns=columns)


@pytest.mark.parametrize("t, fields, rows", [
    # the stored cursor triple: value at 1.5 s, integral over 1 .. 3 s
    (None, None, [(1, 3, 1, 0.0, 1200, 450, 1200), (2, 1, 1, 30.5, 400, 150, 400),
                  (3, 2, 0, 34.5, 800, 300, 800)]),
    # the caller's times, whatever the stored EOs say
    ((2.5, 0.0, 2.0), None, [(1, 3, 1, 0.0, 1200, 750, 600), (2, 1, 1, 30.5, 400, 250, 200),
                             (3, 2, 0, 34.5, 800, 500, 400)]),
    ([2.5, 0.0, 2.0], ["Pchip"], [(1, 3, 1, 0.0, 750), (2, 1, 1, 30.5, 250), (3, 2, 0, 34.5, 500)]),
    ((2.5, 0.0, 2.0), ["CIntegral", "Ypeak"], [(1, 3, 1, 0.0, 600, 1200), (2, 1, 1, 30.5, 200, 400),
                                              (3, 2, 0, 34.5, 400, 800)]),
])
def test_one_row_per_cycle_in_database_order(batch, t, fields, rows):
    args = (1, t) if fields is None else (1, t, fields)
    columns = COLUMNS if fields is None else COLUMNS[:4] + fields
    pd.testing.assert_frame_equal(batch.geteovalues(*args), table(rows, columns), check_exact=False, rtol=1e-12)


def test_the_default_fields_stay_those_of_the_class(batch):
    for _ in range(2):
        assert list(batch.geteovalues(1, (2.5, 0.0, 2.0))) == COLUMNS
    # a false channel lets every curve take the batch's default channel
    assert batch.geteovalues(None, t=(2.5, 0.0, 2.0), fields=["Ypeak"]).Ypeak.tolist() == [1200, 400, 800]


def test_the_cursor_triple_is_read_again_for_every_cycle(batch):
    seen = count_statements(batch.con)
    batch.geteovalues(1)
    # get_eo_vt and get_eo_integral of cycle 1 (CycleID 2), once per cycle of the batch
    assert seen.count("select * from  ProcessData_EO where CycleID = 2 and ChannelNr = 1") == 2 * 3
    seen.clear()
    batch.geteovalues(1, (2.5, 0.0, 2.0))
    assert not [s for s in seen if "ProcessData_EO" in s]


def test_t_is_unpacked_anew_for_every_cycle(batch):
    class Times:
        unpacked = 0

        def __iter__(self):
            Times.unpacked += 1
            return iter((2.5, 0.0, 2.0))

    batch.geteovalues(1, Times())
    assert Times.unpacked == 3


def test_a_batch_without_cycles_gives_the_columns_and_no_rows(make_db):
    batch = zelorv.OrvStore(make_db(BATCH)).batch("A-100", "2")
    seen = count_statements(batch.con)
    result = batch.geteovalues(1, t=(1.0, 2.0))  # never examined
    assert list(result.columns) == COLUMNS
    assert len(result) == 0 and list(result.index) == []
    assert seen == ["select * from CycleData where BatchID=2"]


@pytest.mark.parametrize("fields", [("Ypeak",), "Ypeak", None])
def test_fields_that_are_not_a_list_are_refused_before_any_statement(batch, fields):
    seen = count_statements(batch.con)
    with pytest.raises(TypeError):
        batch.geteovalues(1, (2.5, 0.0, 2.0), fields)
    assert seen == []


@pytest.mark.parametrize("t", [(2.5, 0.0), (), []], ids=["two times", "empty tuple", "empty list"])
def test_the_first_failing_cycle_ends_the_call(batch, t):
    # An empty t is a t all the same: only None takes the stored times.
    seen = count_statements(batch.con)
    with pytest.raises(ValueError, match="expected 3"):
        batch.geteovalues(1, t)
    # the first cycle's curve was made, then its cursor failed: nothing of the next cycle ran
    assert seen[-1] == "select Range, Unit from ChannelInfo where BatchID = 1 and ChannelNr = 1"
    assert not [s for s in seen if "CycleNr=1" in s]
    with pytest.raises(TypeError):
        batch.geteovalues(1, (2.5, 0.0, 2.0), ["Pchip", "Bogus"])


def test_without_times_a_batch_whose_cycle_1_lacks_a_stored_vt_fails(make_db):
    host = make_db(BATCH + "UPDATE ProcessData_EO SET EOId = 9 WHERE EOId = 2;")
    batch = zelorv.OrvStore(host).batch("A-100", "1")
    with pytest.raises(TypeError):
        batch.geteovalues(1)
    assert list(batch.geteovalues(1, (2.5, 0.0, 2.0)).CycleNr) == [3, 1, 2]


def test_the_generated_batch_gives_real_numbers_for_every_cycle(store, summary, db):
    batch = store.batch(summary["order_nrs"][0], "1")
    result = batch.geteovalues(1)
    cycles = db.execute("select CycleID, CycleNr, TotalResult from CycleData where BatchID = ?",
                        (batch.batch_id,)).fetchall()
    assert result[["CycleID", "CycleNr", "Result"]].values.tolist() == [list(map(float, c)) for c in cycles]
    assert (result.dtypes == "float64").all()
    assert result.notna().all().all()
