"""The order, batch and cycle handles, their delegations, listings, cycle interval and point print."""

import numpy as np
import pandas as pd
import pytest

import zelorv
from conftest import count_statements, first_order



def identity(handle):
    names = ("order_nr", "po_id", "batch_nr", "batch_id", "cycle_nr", "cycle_id", "channel_nr")
    return {n: getattr(handle, n) for n in names if hasattr(handle, n)}


@pytest.fixture
def handles(store, summary):
    order = store.order(first_order(summary))
    batch = order.batch("1")
    return {"order": order, "batch": batch, "cycle": batch.cycle(2)}


# (level, operation, arguments, the first attribute that level lacks)
TOO_EARLY = [
    ("order", "cycle", (1,), "batch_nr"),
    ("order", "getbatchid", (), "batch_nr"),
    ("order", "getcursorbyeo", (), "batch_nr"),
    ("order", "getcyclenrs", (), "batch_id"),
    ("order", "getchannelnrs", (), "batch_id"),
    ("order", "getxrange", (), "batch_id"),
    ("batch", "curve", (), "cycle_nr"),
    ("batch", "getcycleid", (), "cycle_nr"),
    ("batch", "gettotalresult", (), "cycle_nr"),
    ("batch", "getruvoid", (), "cycle_id"),
    ("batch", "getcycleinterval", (), "cycle_id"),
    ("batch", "getseconds", (5,), "cycle_id"),
    ("cycle", "getcurveid", (), "channel_nr"),
    ("cycle", "getcurvedata", (), "channel_nr"),
    ("cycle", "getjobname", (), "channel_nr"),
    ("cycle", "getjobpath", ("run",), "channel_nr"),
]


@pytest.mark.parametrize("level, operation, args, missing", TOO_EARLY)
def test_an_operation_on_too_early_a_level_fails_before_any_statement(handles, level, operation, args, missing):
    handle = handles[level]
    seen = count_statements(handle.con)
    with pytest.raises(AttributeError, match=missing):
        getattr(handle, operation)(*args)
    assert seen == []


@pytest.mark.parametrize("operation, text, attrs", [
    ("getcyclenrs", "select * from CycleData where BatchID=%d", ("batch_id",)),
    ("getcycleids", "select * from CycleData where BatchID=%d", ("batch_id",)),
    ("getbatchids", "select * from Batch where ProductionOrderID=%d", ("po_id",)),
    ("getbatchnrs", "select * from Batch Where ProductionOrderID=%d", ("po_id",)),
    ("gettotalresult", "select * from CycleData where BatchID=%d and CycleNr=%d",
     ("batch_id", "cycle_nr")),
    ("getchannelnrs", "select ChannelNr from ChannelInfo where BatchID=%d", ("batch_id",)),
    ("getxrange", "select XRange, XUnit from Batch where BatchID = %d", ("batch_id",)),
    ("getruvoid", "SELECT RuvoID FROM Batch JOIN CycleData on CycleData.BatchID = Batch.BatchID"
                  " WHERE CycleID = %d", ("cycle_id",)),
])
def test_listings_send_their_statement_texts_exactly(handles, operation, text, attrs):
    cycle = handles["cycle"]
    seen = count_statements(cycle.con)
    getattr(cycle, operation)()
    assert seen == [text % tuple(getattr(cycle, a) for a in attrs)]


def test_handles_share_the_store_connection_and_nest_their_attributes(store, summary, db):
    order = first_order(summary)
    cycle = store.cycle(order, 2, 3)
    expected = db.execute(
        "select p.ProductionOrderID, b.BatchID, c.CycleID from CycleData c join Batch b on b.BatchID = c.BatchID"
        " join ProductionOrder p on p.ProductionOrderID = b.ProductionOrderID"
        " where p.OrderNr = ? and b.BatchNr = '2' and c.CycleNr = 3", (order,)).fetchone()
    assert list(vars(cycle)) == ["orv", "con", "cur", "order_nr", "batch_nr", "cycle_nr", "po_id", "batch_id",
                                 "cycle_id"]
    assert (cycle.orv, cycle.con, cycle.cur) == (store, store.con, store.cur)
    assert (cycle.order_nr, cycle.batch_nr, cycle.cycle_nr) == (order, "2", 3)
    assert (cycle.po_id, cycle.batch_id, cycle.cycle_id) == expected
    assert identity(store.batch(order, 2)) == identity(store.batch(order, "2"))


def test_a_handle_resolves_its_identifiers_through_its_own_lookups(store, summary):
    class Batch(zelorv.RuvoBatch):
        def getpoid(self):
            return -1

        def getbatchid(self):
            return (self.po_id, self.batch_nr)

    batch = Batch(store, first_order(summary), 3)
    assert (batch.po_id, batch.batch_id) == (-1, (-1, "3"))


def test_calling_a_handle_steps_to_a_new_one_beside_it(store, summary):
    first, other = summary["order_nrs"][:2]
    order = store.order(first)
    assert identity(order(other))["order_nr"] == other
    again = order(first)
    assert again is not order and identity(again) == identity(order)
    batch = order.batch(1)
    assert identity(batch(2)) == identity(store.batch(first, "2"))
    cycle = batch.cycle(4)
    assert identity(cycle(7)) == identity(store.cycle(first, "1", 7))
    assert cycle(4) is not cycle and identity(cycle(4)) == identity(cycle)
    with pytest.raises(IndexError):
        order("no-such-order")
    with pytest.raises(TypeError):
        order()


# A number that is not whole would be cut by the statement to another cycle's or channel's.
NOT_WHOLE = [
    ("cycle_nr", lambda store, o: store.cycle(o, "1", 1.9)),
    ("cycle_nr", lambda store, o: store(o, "1", 1.5)),
    ("cycle_nr", lambda store, o: store.batch(o, "1").cycle(float("nan"))),
    ("cycle_nr", lambda store, o: store.curve(o, "1", np.float32(2.5))),
    ("channel_nr", lambda store, o: store.curve(o, "1", 1, 1.9)),
    ("channel_nr", lambda store, o: store(o, "1", 1, 1.9)),
    ("channel_nr", lambda store, o: store(store.cycle(o, "1", 1).cycle_id, 1.9)),
    ("channel_nr", lambda store, o: store.cycle(o, "1", 1).curve(float("inf"))),
    ("cycle_id", lambda store, o: store.getcyclebyid(1.5)),
    ("batch_id", lambda store, o: store.getbatchbyid(1.5)),
    ("po_id", lambda store, o: store.getorderbyid(1.5)),
    ("batch_id", lambda store, o: store.getbatchstatusbyid(1.5)),
    ("eo_rtth_id", lambda store, o: store.curve(o, "1", 1).geteomax(1.5)),
    ("eo_rtth_type", lambda store, o: store.curve(o, "1", 1).geteomax(1, 12.5)),
]


@pytest.mark.parametrize("argument, call", NOT_WHOLE)
def test_a_number_that_is_not_whole_is_refused_naming_it(store, summary, argument, call):
    with pytest.raises(ValueError, match="^%s .* is not a whole number" % argument):
        call(store, first_order(summary))


def test_whole_floats_and_numpy_integers_select_as_built_in_integers(store, summary):
    order_nr, channel_nr = first_order(summary), summary["channel_nrs"][-1]
    curve = store.curve(order_nr, "1", 2, channel_nr)
    for cycle_nr, channel in ((2.0, float(channel_nr)), (np.int64(2), np.int32(channel_nr))):
        assert identity(store.curve(order_nr, "1", cycle_nr, channel)) == identity(curve)
        assert identity(store(order_nr, "1", cycle_nr, channel)) == identity(curve)
        assert identity(store(curve.cycle_id, channel)) == identity(curve)
    assert identity(store.getcyclebyid(float(curve.cycle_id))) == identity(store.cycle(
        order_nr, "1", 2))
    assert store.getbatchbyid(np.int64(curve.batch_id)).batch_id == curve.batch_id


def test_first_curve_is_the_default_channel_curve(handles, summary):
    cycle = handles["cycle"]
    curves = [cycle.firstcurve(), cycle.curve(), cycle.curve(None), cycle.curve(0)]
    assert {c.channel_nr for c in curves} == {summary["channel_nrs"][0]}
    assert len({id(c) for c in curves}) == 4
    assert identity(curves[0]) == identity(curves[1])


def test_a_store_without_a_connection_yields_no_handle(summary):
    class Bare:
        cur = None

    handle = zelorv.RuvoOrder.__new__(zelorv.RuvoOrder)
    with pytest.raises(AttributeError, match="con"):
        handle.__init__(Bare(), first_order(summary))
    assert vars(handle) == {}


def test_delegations_reach_the_curve_level_store_operations(store, summary):
    curve = store.curve(first_order(summary), "1", 3, 2)
    assert curve.getjobname() == "%s-1-2" % first_order(summary)
    assert curve.getjobpath("run") == store.getjobpath("run", first_order(summary), "1", 3, 2)
    assert curve.getcurveid() == store.getcurveid(first_order(summary), "1", 3, 2)
    assert curve.getcurvedata().equals(store.getcurvedata(first_order(summary), "1", 3, 2))


def test_listings_of_an_order_and_a_batch(handles, summary, db):
    order, batch = handles["order"], handles["batch"]
    rows = db.execute("select BatchID, BatchNr from Batch where ProductionOrderID = ?", (order.po_id,)).fetchall()
    assert order.getbatchids() == tuple(r[0] for r in rows)
    assert order.getbatchnrs() == tuple(r[1] for r in rows)
    cycles = db.execute("select CycleID, CycleNr from CycleData where BatchID = ?", (batch.batch_id,)).fetchall()
    assert list(batch.getcycleids()) == [r[0] for r in cycles]
    assert list(batch.getcyclenrs()) == [r[1] for r in cycles]
    assert list(batch.getchannelnrs()) == summary["channel_nrs"]
    assert list(order.getordernrs()) == [order.order_nr]
    assert list(order.getpoids()) == [order.po_id]
    matching = db.execute("select * from ProductionOrder where OrderNr like 'M%'").fetchall()
    assert list(order.getordernrs("M%")) == [r[1] for r in matching]
    assert order.getordernrs("x' or '1'='1").empty


def test_a_cycle_reads_its_result_and_device(handles, db):
    cycle = handles["cycle"]
    total, ruvo = db.execute("select c.TotalResult, b.RuvoID from CycleData c join Batch b on b.BatchID = c.BatchID"
                             " where c.CycleID = ?", (cycle.cycle_id,)).fetchone()
    assert (cycle.gettotalresult(), cycle.getruvoid()) == (total, ruvo)


ODD_ORDER = """
    INSERT INTO Ruvo VALUES (1, 'A', 'RV-1', NULL);
    INSERT INTO ProductionOrder VALUES (1, 'A-1', NULL, NULL);
    INSERT INTO ProductionOrder VALUES (2, 'B-1', NULL, NULL);
    INSERT INTO Batch VALUES (1, 1, '1', 1, NULL, 10.0, 's', NULL);
    -- Without the (BatchID, CycleNr) index the cycles come back in CycleID order: 3, 1, 2.
    DROP TABLE CycleData;
    CREATE TABLE CycleData (CycleID INTEGER PRIMARY KEY, BatchID INTEGER, CycleNr INTEGER, Time DATETIME,
                            GoodParts REAL, BadParts REAL, TotalResult INTEGER);
    INSERT INTO CycleData VALUES (1, 1, 3, '2026-03-01 06:00:00.000', 1, 0, 1);
    INSERT INTO CycleData VALUES (2, 1, 1, '2026-03-01 06:00:30.000', 1, 0, 1);
    INSERT INTO CycleData VALUES (3, 1, 2, '2026-03-01 06:01:00.000', 0, 1, 0);
"""


def test_rows_come_in_the_order_the_database_returns_them(make_db):
    store = zelorv.OrvStore(make_db(ODD_ORDER))
    batch = store.batch("A-1", "1")
    assert list(batch.getcyclenrs()) == [3, 1, 2]
    assert list(batch.getcycleids()) == [1, 2, 3]
    assert (batch.firstcycle().cycle_nr, batch.lastcycle().cycle_nr) == (3, 2)
    assert batch.firstcycle().cycle_id == 1
    assert store.order("B-1").getbatchids() == () == store.order("B-1").getbatchnrs()
    assert batch.getchannelnrs().empty


def test_first_and_last_cycle_of_a_batch_without_cycles(make_db):
    store = zelorv.OrvStore(make_db(ODD_ORDER + "INSERT INTO Batch VALUES (2, 2, '1', 1, NULL, 10.0, 's', NULL);"))
    batch = store.batch("B-1", "1")
    for end in (batch.firstcycle, batch.lastcycle):
        with pytest.raises(IndexError):
            end()


# Device 1 records cycles 1, 2, 4 in order A-1 and cycles 5 (12.5 s after 4) to 8 in order B-1;
# cycle 3 belongs to device 2 and must not count.
DEVICES = """
    INSERT INTO Ruvo VALUES (1, 'A', 'RV-1', NULL);
    INSERT INTO Ruvo VALUES (2, 'B', 'RV-2', NULL);
    INSERT INTO ProductionOrder VALUES (1, 'A-1', NULL, NULL);
    INSERT INTO ProductionOrder VALUES (2, 'B-1', NULL, NULL);
    INSERT INTO Batch VALUES (1, 1, '1', 1, NULL, 10.0, 's', NULL);
    INSERT INTO Batch VALUES (2, 2, '1', 1, NULL, 10.0, 's', NULL);
    INSERT INTO Batch VALUES (3, 2, '2', 2, NULL, 10.0, 's', NULL);
    INSERT INTO CycleData VALUES (1, 1, 1, '2026-03-01 06:00:00.000', 1, 0, 1);
    INSERT INTO CycleData VALUES (2, 1, 2, '2026-03-01 06:00:30.000', 1, 0, 1);
    INSERT INTO CycleData VALUES (3, 3, 1, '2026-03-01 06:00:59.000', 1, 0, 1);
    INSERT INTO CycleData VALUES (4, 1, 3, '2026-03-01 06:01:00.000', 1, 0, 1);
    INSERT INTO CycleData VALUES (5, 2, 1, '2026-03-01 06:01:12.500', 1, 0, 1);
    INSERT INTO CycleData VALUES (6, 2, 2, '2026-03-01 06:01:40.000', 1, 0, 1);
    INSERT INTO CycleData VALUES (7, 2, 3, '2026-03-01 06:02:10.000', 1, 0, 1);
    INSERT INTO CycleData VALUES (8, 2, 4, '2026-03-01 06:02:40.000', 1, 0, 1);
"""


@pytest.mark.parametrize("order_nr, batch_nr, cycle_nr, n, seconds", [
    ("B-1", "1", 1, 1, 12.5),
    ("B-1", "1", 1, 2, 42.5),
    ("B-1", "1", 1, 5, 72.5),
    ("B-1", "1", 4, 5, 130.0),
    ("B-1", "1", 1, 0, 0.0),
    ("A-1", "1", 1, 1, 0.0),
    ("A-1", "1", 1, 5, 0.0),
    ("A-1", "1", 3, 1, 30.0),
    ("B-1", "2", 1, 1, 0.0),
])
def test_cycle_interval_counts_the_device_cycles_across_batches(make_db, order_nr, batch_nr, cycle_nr, n, seconds):
    cycle = zelorv.OrvStore(make_db(DEVICES)).cycle(order_nr, batch_nr, cycle_nr)
    assert cycle.getcycleinterval(n) == seconds
    assert cycle.getseconds(n) == seconds


def test_cycle_interval_defaults_to_one_cycle_and_fails_without_its_row(make_db):
    cycle = zelorv.OrvStore(make_db(DEVICES)).cycle("B-1", "1", 1)
    assert cycle.getcycleinterval() == cycle.getseconds() == 12.5
    cycle.cycle_id = 99
    with pytest.raises(IndexError):
        cycle.getcycleinterval()


@pytest.mark.parametrize("n, outcome", [
    (2 ** 63 - 2, 160.0),  # the largest count the database takes: every earlier cycle
    (2.9, 60.0),  # n + 1 written truncated toward zero, as every number in a statement
    (-1, IndexError("no row: n=-1 asks for no cycle at all; n must be 0 or more")),
    (2 ** 63 - 1, OverflowError("n=9223372036854775807 .* at most 9223372036854775806")),
    (10 ** 30, OverflowError("n=1000000000000000000000000000000 .* at most")),
    (-2, ValueError("n=-2 .* 0 or more")),
    (-10 ** 30, ValueError("n=-1000000000000000000000000000000 .* 0 or more")),
    ("5", TypeError),
], ids=["largest", "fraction", "count-0", "count-2**63", "10**30", "-2", "-10**30", "text"])
def test_cycle_interval_counts_the_database_cannot_take_are_refused_naming_n(make_db, n, outcome):
    cycle = zelorv.OrvStore(make_db(DEVICES)).cycle("B-1", "1", 4)
    if isinstance(outcome, float):
        assert cycle.getcycleinterval(n) == outcome
        return
    error = outcome if isinstance(outcome, type) else type(outcome)
    with pytest.raises(error, match=None if isinstance(outcome, type) else str(outcome)):
        cycle.getcycleinterval(n)


def test_time_axis_runs_on_the_shared_cursor_and_the_interval_on_its_own(handles, db):
    cycle = handles["cycle"]
    expected = db.execute("select XRange, XUnit from Batch where BatchID = ?", (cycle.batch_id,)).fetchone()
    assert cycle.getxrange() == expected
    assert cycle.cur.fetchone() is None
    cycle.cur.execute("select 1 union all select 2")
    assert cycle.cur.fetchone() == (1,)
    cycle.getcycleinterval(5)
    assert cycle.cur.fetchone() == (2,)
    cycle.batch_id = 10_000
    with pytest.raises(StopIteration):
        cycle.getxrange()


SEVEN = pd.DataFrame({"X": [0, 0.5, 1, 1.5, 2, 2.5, 3], "Y": [1, 2, 3, 4, 5, 6, 7]})
TEN = pd.DataFrame({"X": [float(i) for i in range(10)], "Y": [2.25] * 10})
# Samples as a curve holds them: each 32-bit float is rounded at the exact value it holds
# (1.01499998..., 2.67499995...), not in 32-bit arithmetic, which would give 1.02 and 2.68.
SINGLES = pd.DataFrame({"X": [1.015], "Y": [2.675]}, dtype="float32")


@pytest.mark.parametrize("data, options, text", [
    (SEVEN, {"precision": 1},
     "7\n0.0\t1.0\t0.5\t2.0\t1.0\t3.0\t1.5\t4.0\t2.0\t5.0\t\n2.5\t6.0\t3.0\t7.0\t"),
    (TEN, {"precision": 1}, "10\n" + "".join("%d.0\t2.2\t" % i + ("\n" if i % 5 == 4 else "") for i in range(10))),
    (SEVEN.head(2), {}, "2\n0.000\t1.000\t0.500\t2.000\t"),
    (SEVEN.head(3), {"n": 1, "precision": 0}, "3\n0\t1\t\n0\t2\t\n1\t3\t\n"),
    (SINGLES, {"precision": 2}, "1\n1.01\t2.67\t"),
    (SEVEN[["X"]], {}, ""),
    ({"X": [1.0]}, {}, ""),
])
def test_printpoints_format(handles, capsys, data, options, text):
    assert handles["order"].printpoints(data, **options) is None
    assert capsys.readouterr().out == text


def test_printpoints_without_data(handles, store, summary, capsys):
    assert handles["batch"].printpoints() is None
    assert capsys.readouterr().out == ""
    curve = store.curve(first_order(summary), "1", 1)
    curve.printpoints(n=1000000)
    lines = capsys.readouterr().out.split("\n")
    assert int(lines[0]) == len(curve.data)
    assert lines[1].count("\t") == 2 * len(curve.data)


def test_printpoints_with_n_0_fails_after_the_first_pair(handles, capsys):
    with pytest.raises(ZeroDivisionError):
        handles["order"].printpoints(SEVEN, n=0)
    assert capsys.readouterr().out == "7\n0.000\t1.000\t"
