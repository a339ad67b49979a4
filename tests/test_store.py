"""OrvStore: construction, call routing, factories, job names, order listings and the lookups."""

import os
import struct

import numpy as np
import pandas as pd
import pytest

import zelorv
from conftest import count_statements, first_order
from stored_results import STORED


class IntSub(int):
    pass


class StrSub(str):
    pass




# (values given, class of the result or None for the store itself, attributes of the result).
# "ORDER" stands for the first order number of the fixture database.
ROUTES = [
    ((5,), "RuvoCycle", {"cycle_id": 5}),
    ((IntSub(5),), "RuvoCycle", {"cycle_id": 5}),
    ((True,), "RuvoCycle", {"cycle_id": 1}),
    ((5, 2), "RuvoCurve", {"cycle_id": 5, "channel_nr": 2}),
    (("ORDER",), "RuvoOrder", {"order_nr": "ORDER"}),
    ((StrSub("ORDER"),), "RuvoOrder", {"order_nr": "ORDER"}),
    (("ORDER", 1), "RuvoBatch", {"batch_nr": "1"}),
    (("ORDER", "2", 3), "RuvoCycle", {"batch_nr": "2", "cycle_nr": 3}),
    (("ORDER", "2", 3, 2), "RuvoCurve", {"cycle_nr": 3, "channel_nr": 2}),
    ((), None, {}),
    (("ORDER", "1", 1, 1, 1), None, {}),
    ((5.0,), None, {}),
    ((np.int64(5),), None, {}),
    ((None,), None, {}),
]


@pytest.mark.parametrize("values, kind, attrs", ROUTES)
def test_calling_the_store_routes_by_count_and_kind(store, summary, values, kind, attrs):
    order = first_order(summary)
    values = tuple(order if v == "ORDER" else v for v in values)
    result = store(*values)
    if kind is None:
        assert result is store
        return
    assert type(result) is getattr(zelorv, kind)
    assert result.orv is store
    for name, value in attrs.items():
        assert getattr(result, name) == (order if value == "ORDER" else value)


def test_calling_the_store_refuses_keywords(store, summary):
    with pytest.raises(TypeError):
        store(order_nr=first_order(summary))


def test_construction_owns_a_connection_and_copies_channel_idx(db_path):
    class Store(zelorv.OrvStore):
        channel_idx = 1

    configured = zelorv.OrvStore.host
    for host in (None, ""):
        assert zelorv.OrvStore(host).host == configured
    store = Store("sqlite:" + db_path)
    assert store.host == "sqlite:" + db_path
    assert store.con is not zelorv.OrvStore.con
    assert store.cur.connection is store.con
    # No outpath of its own: job paths read the class's unless a caller sets one.
    assert list(vars(store)) == ["host", "con", "cur", "channel_idx"]
    assert vars(store)["channel_idx"] == 1


def test_an_unusable_host_makes_no_store(tmp_path):
    with pytest.raises(Exception, match="not found"):
        zelorv.OrvStore("sqlite:%s" % (tmp_path / "absent.sqlite"))


def test_factories_build_new_handles_of_their_arguments(store, summary):
    order = first_order(summary)
    a, b = store.cycle(order, "1", 2), store.cycle(order, "1", 2)
    assert a is not b
    assert (a.batch_id, a.cycle_id) == (b.batch_id, b.cycle_id)
    curve = store.curve(order, 1, 2)
    assert (curve.batch_nr, curve.channel_nr) == ("1", summary["channel_nrs"][0])


def test_job_name_leaves_out_the_cycle_and_job_path_joins_outpath(store, summary):
    order = first_order(summary)
    names = {store.getjobname(order, 2, cycle, 2) for cycle in (1, 7, 12)}
    assert names == {"%s-2-2" % order}
    assert store.getjobname(order, "2", 3) == "%s-2-1" % order
    assert store.getjobpath("run", order, 2, 3, 2) == os.path.join("out", "run", "%s-2-2" % order)
    store.outpath = "elsewhere"
    assert store.getjobpath("run", order, 2, 3, 2) == os.path.join("elsewhere", "run", order + "-2-2")
    with pytest.raises(TypeError):
        store.getjobpath(None, order, 2, 3, 2)


# Cycle 1 holds the vt time and integral window of channel 1 (2.6, 1.1..5.1) and channel 2 (3.0,
# 0.5..4.5); cycle 2 on channel 1 would give another vt time, 4.0.
@pytest.mark.parametrize("channel_idx, triple", [(0, (2.6, 1.1, 5.1)), (1, (3.0, 0.5, 4.5))])
def test_cursor_triple_comes_from_cycle_1_on_the_default_channel(make_db, channel_idx, triple):
    class Store(zelorv.OrvStore):
        pass

    Store.channel_idx = channel_idx
    store = Store(make_db(STORED))
    assert store.getcursorbyeo("A-100", "3") == pytest.approx(triple)
    curve = store.curve("A-100", "3", 2)
    assert curve.getcursorbyeo() == pytest.approx(triple)  # whichever cycle asks
    assert curve.setcursorbyeo() is None
    assert (curve.x0, curve.x1, curve.x2) == pytest.approx(triple)


@pytest.mark.parametrize("dropped", [2, 3], ids=["no-vt", "no-integral"])
def test_cursor_triple_without_a_stored_result_fails_and_sets_nothing(make_db, dropped):
    host = make_db(STORED + "DELETE FROM ProcessValue WHERE ProcessData_EO_ID = %d;"
                            "DELETE FROM ProcessData_EO WHERE ProcessData_EO_ID = %d;" % (dropped, dropped))
    store = zelorv.OrvStore(host)
    with pytest.raises(TypeError):
        store.getcursorbyeo("A-100", "3")
    curve = store.curve("A-100", "3", 1)
    with pytest.raises(TypeError):
        curve.setcursorbyeo()
    assert not any(hasattr(curve, a) for a in ("x0", "x1", "x2"))


def test_order_listings_on_the_class_connection(db):
    by_id = [r[0] for r in db.execute("select OrderNr from ProductionOrder order by ProductionOrderID")]
    listed = zelorv.OrvStore.getordernrs()
    assert list(listed) == by_id and list(listed.index) == list(range(len(by_id)))
    machine = by_id[0].split("-")[0]
    assert list(zelorv.OrvStore.getordernrsbymachine(machine)) == [o for o in by_id if o.startswith(machine + "-")]
    assert list(zelorv.OrvStore.getordernrs("M%")) == by_id
    # The pattern is a bound parameter: a quote in it is part of the text, not of the statement.
    for pattern in ("nothing-%", "x' or '1'='1"):
        assert zelorv.OrvStore.getordernrs(pattern).empty


def test_test_builds_a_store_of_its_class_and_batch_1_of_order_test(make_db):
    host = make_db("""
        INSERT INTO ProductionOrder VALUES (1, 'test', NULL, NULL);
        INSERT INTO Batch VALUES (4, 1, '1', NULL, NULL, 10.0, 's', NULL);
    """)

    class Store(zelorv.OrvStore):
        def gethostbyconfig(self, configfile="trivane.ini"):
            return host

    store, batch = Store.test()
    assert type(store) is Store and store.host == host
    assert (batch.orv, batch.order_nr, batch.batch_nr, batch.batch_id) == (store, "test", "1", 4)


def test_forward_chain_resolves_numbers_to_builtin_integers(store, summary, db):
    order = first_order(summary)
    expected = db.execute(
        "select p.ProductionOrderID, b.BatchID, c.CycleID, d.CurveDataID from ProductionOrder p"
        " join Batch b on b.ProductionOrderID = p.ProductionOrderID join CycleData c on c.BatchID = b.BatchID"
        " join CurveData d on d.CycleID = c.CycleID"
        " where p.OrderNr = ? and b.BatchNr = '2' and c.CycleNr = 4 and d.ChannelNr = 2", (order,)).fetchone()
    got = (store.getpoid(order), store.getbatchid(order, 2), store.getcycleid(order, "2", 4),
           store.getcurveid(order, "2", 4.0, 2))
    assert got == expected
    assert all(type(v) is int for v in got)


def test_a_replaced_lookup_is_used_by_the_later_steps(summary, db):
    first, other = summary["order_nrs"][:2]
    other_id = db.execute("select ProductionOrderID from ProductionOrder where OrderNr = ?", (other,)).fetchone()[0]

    class Store(zelorv.OrvStore):
        def getpoid(self, order_nr):
            return other_id

    store = Store(zelorv.OrvStore.host)
    others_batch = summary["batch_ids"][other][0]
    assert store.getcycleid(first, "1", 1) == store.getcycleid(other, "1", 1)
    batch = store.batch(first, "1")
    assert (batch.order_nr, batch.po_id, batch.batch_id) == (first, other_id, others_batch)


def recording_store(calls):
    """A store whose lookups note their names before doing their work."""
    def recorded(name):
        def lookup(self, *args):
            calls.append(name)
            return getattr(zelorv.OrvStore, name)(self, *args)
        return lookup

    names = ("getpoid", "getbatchid", "getcycleid", "getbatchstatusbyid")
    return type("Store", (zelorv.OrvStore,), {n: recorded(n) for n in names})(zelorv.OrvStore.host)


@pytest.mark.parametrize("operation, args, steps", [
    ("getbatchid", ("ORDER", "1"), ["getbatchid", "getpoid"]),
    ("getcycleid", ("ORDER", "1", 2), ["getcycleid", "getbatchid", "getpoid"]),
    ("getcurveid", ("ORDER", "1", 2, 1), ["getcycleid", "getbatchid", "getpoid"]),
    ("getcurvedata", ("ORDER", "1", 2, 1), ["getcycleid", "getbatchid", "getpoid"]),
    ("getcurvedatavalues", ("ORDER", "1", 2, 1), ["getcycleid", "getbatchid", "getpoid"]),
    ("getbatchstatus", ("ORDER", "1"), ["getbatchid", "getpoid", "getbatchstatusbyid"]),
])
def test_every_step_of_a_chain_asks_the_store_for_the_one_before(summary, operation, args, steps):
    """The lookups called through the store, in the order they are entered."""
    calls = []
    store = recording_store(calls)
    getattr(store, operation)(*(first_order(summary) if a == "ORDER" else a for a in args))
    assert calls == steps


def test_the_lookups_send_their_statement_texts_exactly(store, summary):
    order = first_order(summary)
    po_id, batch_id = store.getpoid(order), store.getbatchid(order, "1")
    cycle_id = store.getcycleid(order, "1", 2)
    seen = count_statements(store.con)
    store.getcurvedata(order, "1", 2, 1)
    # The first two bind the order and batch numbers; the texts with numbers are fixed.
    assert seen[2:] == ["select * from CycleData where BatchID=%d and CycleNr=2" % batch_id,
                        "select * from CurveData where CycleID = %d and ChannelNr = 1" % cycle_id]
    seen.clear()
    store.getcyclebyid(cycle_id)
    assert seen[:3] == ["select * from CycleData where CycleID=%d" % cycle_id,
                        "select * from Batch where BatchID = %d" % batch_id,
                        "select * from ProductionOrder where ProductionOrderID = %d" % po_id]
    seen.clear()
    store.getbatchstatusbyid(batch_id)
    assert seen == ["select * from BatchStatusHistory where BatchID = %d" % batch_id]


@pytest.mark.parametrize("args, statements", [
    (("no-such-order", "1", 1, 1), 1),
    (("ORDER", "9", 1, 1), 2),
    (("ORDER", "1", 99, 1), 3),
    (("ORDER", "1", 1, 9), 4),
])
def test_a_missing_row_fails_with_index_error_at_its_step(store, summary, args, statements):
    args = tuple(first_order(summary) if a == "ORDER" else a for a in args)
    seen = count_statements(store.con)
    with pytest.raises(IndexError):
        store.getcurvedata(*args)
    assert len(seen) == statements


@pytest.mark.parametrize("cycle_nr", ["3", None])
def test_a_cycle_number_that_is_no_number_fails_before_its_statement(store, summary, cycle_nr):
    seen = count_statements(store.con)
    with pytest.raises(TypeError):
        store.getcycleid(first_order(summary), "1", cycle_nr)
    assert len(seen) == 2


def test_an_order_number_with_two_rows_gives_the_first_returned(make_db):
    host = make_db("""
        INSERT INTO ProductionOrder VALUES (3, 'A-1', NULL, NULL);
        INSERT INTO ProductionOrder VALUES (7, 'A-1', NULL, NULL);
    """)
    store = zelorv.OrvStore(host)
    first = store.con.execute("select * from ProductionOrder where OrderNr = 'A-1'").fetchone()[0]
    assert store.getpoid("A-1") == first


def blob_db(make_db, blob, schema=""):
    """A curve whose CurveDataValues is `blob`, or the SQL literal `blob` when it is text;
    `schema` runs first."""
    literal = blob if isinstance(blob, str) else "X'%s'" % blob.hex()
    return make_db(schema + """
        INSERT INTO ProductionOrder VALUES (1, 'A-1', NULL, NULL);
        INSERT INTO Batch VALUES (1, 1, '1', NULL, NULL, 10.0, 's', NULL);
        INSERT INTO CycleData VALUES (1, 1, 1, '2026-03-01 06:00:00.000', 1, 0, 1);
        INSERT INTO CurveData VALUES (1, 1, 1, %s);
    """ % literal)


SIXTEEN = struct.pack("<4f", 0.0, 1.5, 0.01, 2.0)


@pytest.mark.parametrize("blob, x, y", [
    (SIXTEEN, [0.0, 0.01], [1.5, 2.0]),
    (b"", [], []),
])
def test_curve_blob_decodes_to_a_float32_table(make_db, blob, x, y):
    store = zelorv.OrvStore(blob_db(make_db, blob))
    table = store.getcurvedata("A-1", "1", 1, 1)
    assert list(table.columns) == ["X", "Y"]
    assert list(table.dtypes) == [np.float32, np.float32]
    assert list(table.index) == list(range(len(x)))
    np.testing.assert_array_equal(table["X"], np.array(x, np.float32))
    np.testing.assert_array_equal(table["Y"], np.array(y, np.float32))
    assert store.getcurvedatavalues("A-1", "1", 1, 1) == blob


@pytest.mark.parametrize("blob", [SIXTEEN[:12], SIXTEEN[:10], b"\x00"])
def test_curve_blob_of_no_whole_pairs_fails_with_value_error(make_db, blob):
    store = zelorv.OrvStore(blob_db(make_db, blob))
    with pytest.raises(ValueError):
        store.getcurvedata("A-1", "1", 1, 1)


@pytest.mark.parametrize("literal, message", [
    ("8", r"CurveDataValues holds (numpy\.)?int\w*, not a blob"),
    ("100000000", r"CurveDataValues holds (numpy\.)?int\w*, not a blob"),
    ("1.5", r"CurveDataValues holds (numpy\.)?float\w*, not a blob"),
    ("'abcdefgh'", "CurveDataValues holds str, not a blob"),
    ("NULL", "CurveDataValues is NULL: the curve has no samples stored"),
])
def test_curve_values_that_are_no_blob_fail_with_type_error(make_db, literal, message):
    # Another site's file may declare the column without our NOT NULL.
    loose = ("DROP TABLE CurveData; CREATE TABLE CurveData (CurveDataID INTEGER PRIMARY KEY,"
             " CycleID INTEGER, ChannelNr INTEGER, CurveDataValues BLOB);")
    store = zelorv.OrvStore(blob_db(make_db, literal, loose))
    with pytest.raises(TypeError, match=message):
        store.getcurvedata("A-1", "1", 1, 1)


def test_curve_samples_are_the_stored_pairs_in_order(store, summary, db):
    order = first_order(summary)
    curve_id = store.getcurveid(order, "1", 5, 2)
    blob = db.execute("select CurveDataValues from CurveData where CurveDataID = ?", (curve_id,)).fetchone()[0]
    pairs = np.frombuffer(blob, "<f4").reshape(-1, 2)
    table = store.getcurvedata(order, "1", 5, 2)
    np.testing.assert_array_equal(table.to_numpy(), pairs)
    # Every table has labels of its own: naming one table's columns leaves the next one alone.
    table.columns.name = "sample"
    assert store.getcurvedata(order, "1", 5, 2).columns.name is None


def test_reverse_lookups_give_handles_of_the_stored_numbers(store, summary, db):
    cycle_id = 30
    cycle_nr, batch_nr, order_nr, batch_id, po_id = db.execute(
        "select c.CycleNr, b.BatchNr, p.OrderNr, b.BatchID, p.ProductionOrderID from CycleData c"
        " join Batch b on b.BatchID = c.BatchID join ProductionOrder p on p.ProductionOrderID = b.ProductionOrderID"
        " where c.CycleID = ?", (cycle_id,)).fetchone()
    cycle = store.getcyclebyid(cycle_id)
    assert type(cycle) is zelorv.RuvoCycle
    assert (cycle.order_nr, cycle.batch_nr, cycle.cycle_nr, cycle.cycle_id) == (order_nr, batch_nr, cycle_nr, cycle_id)
    batch = store.getbatchbyid(batch_id)
    assert type(batch) is zelorv.RuvoBatch and (batch.order_nr, batch.batch_nr) == (order_nr, batch_nr)
    order = store.getorderbyid(po_id)
    assert type(order) is zelorv.RuvoOrder and order.order_nr == order_nr
    with pytest.raises(IndexError):
        store.getcyclebyid(10_000)


def test_batch_status_history(store, summary, db, make_db):
    order = first_order(summary)
    batch_id = summary["batch_ids"][order][0]
    history = store.getbatchstatus(order, "1")
    expected = pd.read_sql("select * from BatchStatusHistory where BatchID = %d" % batch_id, db)
    assert list(history.columns) == list(expected.columns)
    assert list(history["StatusName"]) == list(expected["StatusName"])
    empty = zelorv.OrvStore(blob_db(make_db, SIXTEEN)).getbatchstatusbyid(1)
    assert empty.empty and list(empty.columns) == list(expected.columns)
