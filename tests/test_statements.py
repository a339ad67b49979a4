"""The module reads its statements on the connection's cursor; what reaches a caller must be what
pandas.read_sql gives: the same values of the same types, the same tables, the same errors.

Every lookup and table is run twice, once as the module runs it and once with a read_sql of the
script's own in the module's `pd` (which the module then calls for every statement, as a plain
pandas.read_sql loop would), and the two outcomes are compared value by value and type by type.
"""
import contextlib
import datetime
import decimal
import math
import types
import warnings

import numpy as np
import pandas as pd
import pytest

from stored_results import STORED

import zelorv
from conftest import DB_PATH, count_statements, first_order, run_fresh

HOST = "sqlite:" + DB_PATH


def read_sql(sql, con, params=None):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)
        return pd.read_sql(sql, con, params=params)


@contextlib.contextmanager
def through_read_sql():
    """The module with pandas.read_sql running each of its statements."""
    shim = types.ModuleType("pandas")
    shim.__dict__.update(pd.__dict__)
    shim.read_sql = lambda sql, con, params=None: pd.read_sql(sql, con, params=params)
    saved, zelorv.pd = zelorv.pd, shim
    try:
        yield
    finally:
        zelorv.pd = saved


def outcome(fn):
    """What a call gives: its value, or the type, text and cause type of its error."""
    try:
        return fn()
    except Exception as e:  # noqa: BLE001 - the error is the outcome compared
        return ("raised", type(e), str(e), type(e.__cause__))


HANDLE_SKIP = {"orv", "con", "cur"}


def same(a, b, where="result"):
    """Assert that a and b are the same value of the same type, tables cell by cell."""
    if isinstance(a, tuple) and hasattr(a, "_fields"):
        # Records of a type made at each call: the same name and labels.
        assert (type(a).__name__, a._fields) == (type(b).__name__, getattr(b, "_fields", None)), where
        a, b = tuple(a), tuple(b)
    assert type(a) is type(b), "%s: %r is %s, %r is %s" % (where, a, type(a), b, type(b))
    if isinstance(a, pd.DataFrame):
        assert list(a.columns) == list(b.columns), where
        assert list(a.dtypes) == list(b.dtypes), where
        same(a.index, b.index, where + ".index")
        for i in range(a.shape[1]):
            same(a.iloc[:, i], b.iloc[:, i], "%s[:, %d]" % (where, i))
    elif isinstance(a, (pd.Series, pd.Index)):
        assert a.dtype == b.dtype and a.name == b.name, "%s: %s %r / %s %r" % (
            where, a.dtype, a.name, b.dtype, b.name)
        if isinstance(a, pd.Series):
            same(a.index, b.index, where + ".index")
        assert len(a) == len(b), where
        for i in range(len(a)):
            same(a.iloc[i] if isinstance(a, pd.Series) else a[i],
                 b.iloc[i] if isinstance(b, pd.Series) else b[i], "%s[%d]" % (where, i))
    elif isinstance(a, (tuple, list)):
        assert len(a) == len(b), where
        for i, (x, y) in enumerate(zip(a, b)):
            same(x, y, "%s[%d]" % (where, i))
    elif isinstance(a, dict):
        assert list(a) == list(b), where
        for k in a:
            same(a[k], b[k], "%s[%r]" % (where, k))
    elif type(a).__module__ == "zelorv":
        va = {k: v for k, v in vars(a).items() if k not in HANDLE_SKIP}
        vb = {k: v for k, v in vars(b).items() if k not in HANDLE_SKIP}
        same(va, vb, where + ".__dict__")
    elif a is pd.NaT or a is None:
        assert a is b, where
    elif isinstance(a, (float, np.floating)) and math.isnan(a):
        assert math.isnan(b), where
    else:
        assert a == b, "%s: %r != %r" % (where, a, b)


def both_ways(fn):
    fast = outcome(fn)
    with through_read_sql():
        slow = outcome(fn)
    same(fast, slow)
    return fast


# --- The module's lookups and tables over whole databases -------------------------------------

def operations(order_nr, batch_nr, cycle_nr, channel_nr):
    """Every statement-reading operation, by name, on a store."""
    o, b, c, ch = order_nr, batch_nr, cycle_nr, channel_nr

    def curve(s):
        return s.curve(o, b, c, ch)

    return {
        "getpoid": lambda s: s.getpoid(o),
        "getbatchid": lambda s: s.getbatchid(o, b),
        "getcycleid": lambda s: s.getcycleid(o, b, c),
        "getcurveid": lambda s: s.getcurveid(o, b, c, ch),
        "getcurvedata": lambda s: s.getcurvedata(o, b, c, ch),
        "getcurvedatavalues": lambda s: s.getcurvedatavalues(o, b, c, ch),
        "getcyclebyid": lambda s: s.getcyclebyid(s.getcycleid(o, b, c)),
        "getbatchbyid": lambda s: s.getbatchbyid(s.getbatchid(o, b)),
        "getorderbyid": lambda s: s.getorderbyid(s.getpoid(o)),
        "getbatchstatus": lambda s: s.getbatchstatus(o, b),
        "getordernrs": lambda s: s.getordernrs(),
        "getordernrsbymachine": lambda s: s.getordernrsbymachine(o.split("-")[0]),
        "order": lambda s: s.order(o),
        "order listings": lambda s: (s.order(o).getbatchnrs(), s.order(o).getbatchids(),
                                     s.order(o).getpoids(), s.order(o).getordernrs()),
        "batch listings": lambda s: (s.batch(o, b).getchannelnrs(), s.batch(o, b).getcycleids(),
                                     s.batch(o, b).getcyclenrs(), s.batch(o, b).getxrange()),
        "cycle": lambda s: s.cycle(o, b, c),
        "cycle reads": lambda s: (s.cycle(o, b, c).gettotalresult(), s.cycle(o, b, c).getruvoid(),
                                  s.cycle(o, b, c).getcycleinterval(2)),
        "curve": curve,
        "curve tables": lambda s: (curve(s).getcycledata(), curve(s).getdata(), curve(s).getyrange()),
        "stored EOs": lambda s: (curve(s).get_processdata_eo(), curve(s).get_eo_max(),
                                 curve(s).get_eo_vt(), curve(s).get_eo_integral()),
        "information": lambda s: curve(s).get_information(),
    }


def check_every_operation(store, numbers):
    for name, fn in operations(*numbers).items():
        try:
            both_ways(lambda: fn(store))
        except AssertionError as e:
            raise AssertionError("%s: %s" % (name, e)) from None


class ClientCursor:
    """A cursor as the server's client hands it out (rows as tuples, names in description),
    running on the embedded database."""

    def __init__(self, con):
        self._cur = con.cursor()
        self.description = None

    def execute(self, sql, params=None):
        self._cur.execute(sql, () if params is None else tuple(params))
        self.description = tuple((d[0], 1, None, None, None, None, None)
                                 for d in self._cur.description)

    def fetchall(self):
        return [tuple(row) for row in self._cur.fetchall()]

    def __iter__(self):
        return self

    def __next__(self):
        return tuple(next(self._cur))

    def close(self):
        self._cur.close()


class ClientConnection:
    def __init__(self, con):
        self._con = con

    def cursor(self):
        return ClientCursor(self._con)

    def rollback(self):
        pass


def on_client(store):
    store.con = ClientConnection(store.con)
    store.cur = store.con.cursor()
    return store


@pytest.mark.parametrize("client", ["embedded", "server"])
@pytest.mark.parametrize("cycle_nr, channel_nr", [(1, 1), (3, 2), (99, 1), (2, 9)])
def test_generated_database_both_ways(store, summary, client, cycle_nr, channel_nr):
    if client == "server":
        on_client(store)
    check_every_operation(store, (summary["order_nrs"][0], "1", cycle_nr, channel_nr))


# NULLs where numbers, texts and times are kept, texts that read as dates, empty texts, text in a
# number column, an order without batches, a batch without status history.
ODD = STORED + """
    INSERT INTO Article VALUES (4, '2026-01-01', '');
    INSERT INTO ProductionOrder VALUES (2, 'B-200', 4, '2026-02-03 04:05:06.789');
    INSERT INTO ProductionOrder VALUES (3, 'C-300', NULL, NULL);
    INSERT INTO Mold VALUES (5, 'now', NULL, 2);
    INSERT INTO Ruvo VALUES (2, 'M8', '', '10.0.0.1');
    INSERT INTO Batch VALUES (2, 2, '1', 2, 5, NULL, NULL, '2026-02-03 05:00:00');
    INSERT INTO ChannelInfo VALUES (3, 2, 1, NULL, 'wide', NULL);
    INSERT INTO CycleData VALUES (9, 2, 1, '2026-02-03 05:00:10', NULL, 1.5, 1);
    INSERT INTO CycleData VALUES (10, 2, 2, '2026-02-03 05:00:41', 3, NULL, 0);
    INSERT INTO CurveData VALUES (5, 9, 1, {hump});
    INSERT INTO CurveData VALUES (6, 10, 1, X'');
    INSERT INTO BatchStatusHistory VALUES (1, 2, 1, 'created', '2026-02-03 05:00:00', NULL);
    INSERT INTO BatchStatusHistory VALUES (2, 2, 2, 'started', '2026-02-03 05:00:01', 'NaT');
""".format(hump=STORED.split("INSERT INTO CurveData VALUES (1, 7, 1, ")[1].split(")")[0])


@pytest.mark.parametrize("client", ["embedded", "server"])
@pytest.mark.parametrize("numbers", [
    ("A-100", "3", 1, 1), ("A-100", "3", 2, 2), ("B-200", "1", 1, 1), ("B-200", "1", 2, 1),
    ("C-300", "1", 1, 1), ("Z-000", "1", 1, 1),
])
def test_hand_made_database_both_ways(make_db, client, numbers):
    store = zelorv.OrvStore(make_db(ODD))
    if client == "server":
        on_client(store)
    check_every_operation(store, numbers)


# --- Column types, one column at a time, from a client that hands out any value ---------------

class AnswerCursor:
    def __init__(self, con):
        self.con = con
        self.description = None
        self._rows = []

    def execute(self, sql, params=None):
        self.con.executed += 1
        if self.con.error is not None:
            raise self.con.error
        names, rows = self.con.answer
        self.description = tuple((n, 1, None, None, None, None, None) for n in names)
        self._rows = list(rows)

    def fetchall(self):
        rows, self._rows = self._rows, []
        return rows

    def close(self):
        pass


class AnswerConnection:
    """Answers every statement with the same names and rows, or fails with `error`."""

    def __init__(self, names, rows, error=None, rollback_error=None):
        self.answer = (names, rows)
        self.error = error
        self.rollback_error = rollback_error
        self.executed = 0

    def cursor(self):
        return AnswerCursor(self)

    def rollback(self):
        if self.rollback_error is not None:
            raise self.rollback_error


class FixedCycle(zelorv.OrvStore):
    def getcycleid(self, order_nr, batch_nr, cycle_nr):
        return 7


D = datetime.datetime
UTC = datetime.timezone.utc
COLUMNS = {
    "integers": [3, -2, 7],
    "integers, a NULL later": [3, None],
    "a NULL, then integers": [None, 3],
    "huge integer": [2 ** 63, 1],
    "floats and integers": [1, 2.5],
    "only NULLs": [None, None],
    "truth values": [True, False],
    "truth values and a NULL": [True, None],
    "truth values and integers": [1, True],
    "decimals": [decimal.Decimal("1.25"), decimal.Decimal("2")],
    "decimals and a NULL": [decimal.Decimal("1.25"), None],
    "texts": ["M7-240311", "1", "s"],
    "texts that read as dates": ["2026-03-01", "2026-03-02"],
    "a date after two non-dates": ["x", "y", "2026-03-01"],
    "a non-date after three dates": ["2026-03-01", "2026-03-02", "2026-03-03", "x"],
    "empty texts": ["", ""],
    "now and not-a-time": ["now", "NaT"],
    "blank-led text": [" 2026", "x"],
    "text and NULL": ["abc", None],
    "bytes": [b"\x00\x01\x02", b"\xff"],
    "bytes that read as a number": [b"12", b" 1.5e3 "],
    "empty bytes": [b""],
    "date-times": [D(2026, 3, 1, 8, 15, 2, 250000), None],
    "date-times out of range": [D(1, 1, 1), D(2026, 1, 1)],
    "date-times with a zone": [D(2026, 3, 1, tzinfo=UTC), D(2026, 3, 2, tzinfo=UTC)],
    "dates": [datetime.date(2026, 3, 1)],
    "text and integer": ["x", 1],
    "float NaN": [float("nan"), 1.0],
}


@pytest.mark.parametrize("values", COLUMNS.values(), ids=list(COLUMNS))
def test_first_values_tables_and_columns_are_those_of_read_sql(store, values):
    rows = [(v, v, i) for i, v in enumerate(values)]
    con = AnswerConnection(["CurveDataValues", "OrderNr", "CurveDataID"], rows)
    fixed = FixedCycle(HOST)
    fixed.con = con
    table = read_sql("select * from CurveData where CycleID = 7 and ChannelNr = 1", con)
    same(outcome(lambda: fixed.getcurvedatavalues("o", "1", 1, 1)),
         outcome(lambda: table["CurveDataValues"].iloc[0]))
    same(outcome(lambda: fixed.getbatchstatusbyid(7)), table)

    class Listing(zelorv.OrvStore):
        pass

    Listing.con = con
    same(outcome(lambda: Listing.getordernrs()), table["OrderNr"])


@pytest.mark.parametrize("names, rows", [
    (["CurveDataValues"], []),                                   # no row: IndexError
    (["Other"], [(1,)]),                                         # no such column: KeyError
    (["CurveDataValues", "CurveDataValues"], [(1, 2.5)]),        # the name twice: a row of both
])
def test_empty_results_missing_and_repeated_columns(store, names, rows):
    fixed = FixedCycle(HOST)
    fixed.con = AnswerConnection(names, rows)
    table = read_sql("select 1", fixed.con)
    same(outcome(lambda: fixed.getcurvedatavalues("o", "1", 1, 1)),
         outcome(lambda: table["CurveDataValues"].iloc[0]))


class AnsweredStore(zelorv.OrvStore):
    """A store whose identifiers are fixed, so that only the cycle record is read from `con`."""

    def getpoid(self, order_nr):
        return 1

    def getbatchid(self, order_nr, batch_nr):
        return 1

    getcycleid = FixedCycle.getcycleid

    def getcurveid(self, order_nr, batch_nr, cycle_nr, channel_nr):
        return 1


class AnsweredCurve(zelorv.RuvoCurve):
    def getchannelnrs(self):
        return pd.Series([1])

    def getxrange(self):
        return 6.0, "s"

    def getyrange(self):
        return 100.0, "bar"


JOIN = ["BatchID", "BatchNr", "XRange", "GenerationTime", "CycleID", "BatchID", "Time",
        "GoodParts", "TotalResult"]
RECORDS = {
    "the join's columns": (JOIN, [(1, "1", 6.0, D(2026, 3, 1, 4), 7, 1, D(2026, 3, 1, 5), 2.0, 1)]),
    "NULLs in the join": (JOIN, [(1, "1", None, None, 7, 1, D(2026, 3, 1, 5), None, None)]),
    "the first of two rows": (JOIN, [(1, "1", 6.0, None, 7, 1, None, 2.0, 1),
                                     (2, "2", 6.5, None, 8, 2, None, 1.5, 0)]),
    "a name three times": (["BatchID", "BatchID", "Note", "BatchID"], [(1, 2.5, "x", None)]),
    "date-times and an empty column": (["Time", "Note", "Time"], [(D(2026, 3, 1), None, None)]),
    "truth values and text": (["Good", "Note", "Good"], [(True, "x", False)]),
    "numbers only": (["BatchID", "XRange", "BatchID"], [(1, 6.0, 1)]),
    "integers only": (["BatchID", "CycleID", "BatchID"], [(1, 7, 1)]),
    "a text that may be a date": (["BatchID", "BatchNr", "BatchID"], [(1, "2026", 1)]),
    "no row": (JOIN, []),
}


@pytest.mark.parametrize("names, rows", RECORDS.values(), ids=list(RECORDS))
def test_the_cycle_record_is_the_first_row_of_read_sql_table(store, names, rows):
    orv = AnsweredStore(HOST)
    orv.con = AnswerConnection(names, rows)
    table = read_sql("select 1", orv.con)
    same(outcome(lambda: AnsweredCurve(orv, "o", "1", 1).record),
         outcome(lambda: table.iloc[0]))


def test_a_changed_record_leaves_the_next_record_of_the_same_columns_alone(store):
    orv = AnsweredStore(HOST)
    orv.con = AnswerConnection(*RECORDS["the join's columns"])
    first = AnsweredCurve(orv, "o", "1", 1).record
    first.index.name = "changed"
    first["OrderNr"] = "A-100"
    second = AnsweredCurve(orv, "o", "1", 1).record
    assert (second.index.name, list(second.index)) == (None, JOIN)
    assert first["OrderNr"] == "A-100" and first.index.name == "changed"


@pytest.mark.parametrize("error, rollback_error", [
    (ValueError("statement refused"), None),
    (ValueError("statement refused"), RuntimeError("connection lost")),
])
def test_a_refused_statement_raises_what_read_sql_raises(store, error, rollback_error):
    fixed = FixedCycle(HOST)
    fixed.con = AnswerConnection([], [], error=error, rollback_error=rollback_error)
    got = outcome(lambda: fixed.getcurveid("o", "1", 1, 1))
    assert fixed.con.executed == 1
    expected = outcome(lambda: read_sql("select * from CurveData where CycleID = 7 and "
                                        "ChannelNr = 1", fixed.con))
    assert got[0] == "raised"
    same(got, expected)


def test_a_null_identifier_fails_where_it_enters_the_next_statement(make_db):
    # Order A-100's ArticleID is NULL: the article's statement refuses it, both ways alike.
    store = zelorv.OrvStore(make_db(ODD))
    failed = both_ways(lambda: store.curve("A-100", "3", 1, 1).get_information())
    assert failed[:2] == ("raised", TypeError)


# --- Bound parameters and refused statements ---------------------------------------------------

class TupleOnlyCursor(ClientCursor):
    """The server's client: parameters only as a tuple or a mapping."""

    def execute(self, sql, params=None):
        if params is not None and not isinstance(params, (tuple, dict)):
            raise ValueError("'params' arg (%r) can be only a tuple or a dictionary." % type(params))
        super().execute(sql, params)


class TupleOnlyConnection(ClientConnection):
    def cursor(self):
        return TupleOnlyCursor(self._con)


class RecordingCursor(ClientCursor):
    def execute(self, sql, params=None):
        self.seen.append(params)
        super().execute(sql, params)


def test_every_operation_on_a_client_that_refuses_lists_reads_what_the_embedded_one_reads(
        summary):
    numbers = (first_order(summary), "1", 2, 1)
    embedded = zelorv.OrvStore(HOST)
    client = zelorv.OrvStore(HOST)
    client.con = TupleOnlyConnection(client.con)
    client.cur = client.con.cursor()
    for name, fn in operations(*numbers).items():
        try:
            same(outcome(lambda: fn(client)), outcome(lambda: fn(embedded)))
        except AssertionError as e:
            raise AssertionError("%s: %s" % (name, e)) from None


def test_bound_texts_reach_the_client_and_a_replaced_read_sql_as_tuples(summary):
    order_nr = first_order(summary)
    store = zelorv.OrvStore(HOST)
    seen = RecordingCursor.seen = []
    store.con = type("Recording", (ClientConnection,), {
        "cursor": lambda self: RecordingCursor(self._con)})(store.con)
    store.getbatchid(order_nr, 1)
    store.order(order_nr).getordernrs("M7-%")
    assert seen == [(order_nr,), ("1",), (order_nr,), ("M7-%",)]

    replaced = []

    def read_sql(sql, con, params=None):
        replaced.append(params)
        return pd.read_sql(sql, con, params=params)

    with through_read_sql():
        zelorv.pd.read_sql = read_sql
        store = zelorv.OrvStore(HOST)
        store.getbatchid(order_nr, 1)
        store.order(order_nr).getordernrs("M7-%")
    assert replaced == [(order_nr,), ("1",), (order_nr,), ("M7-%",)]


# ProductionOrder as a view whose ArticleID overflows while the matching row is read: the
# statement is accepted and fails when it runs.
OVERFLOWING = """
    ALTER TABLE ProductionOrder RENAME TO Orders;
    INSERT INTO Orders VALUES (1, 'A-100', NULL, NULL);
    CREATE VIEW ProductionOrder AS SELECT ProductionOrderID, OrderNr,
        abs(-9223372036854775807 - ProductionOrderID) AS ArticleID, GenerationTime FROM Orders;
"""


def test_a_statement_refused_while_running_fails_once_with_pandas_error(make_db):
    store = zelorv.OrvStore(make_db(OVERFLOWING))
    seen = count_statements(store.con)
    with pytest.raises(pd.io.sql.DatabaseError) as failed:
        store.getpoid("A-100")
    assert str(failed.value) == ("Execution failed on sql 'select * from ProductionOrder where "
                                 "OrderNr=%s': integer overflow")
    assert type(failed.value.__cause__).__name__ == "OperationalError"
    assert seen == ["select * from ProductionOrder where OrderNr='A-100'"]


def test_a_refused_statement_on_the_server_client_is_pandas_error_from_the_client_error():
    store = zelorv.OrvStore(HOST)
    store.con = AnswerConnection([], [], error=ValueError("Invalid object name 'CycleData'."))
    with pytest.raises(pd.io.sql.DatabaseError) as failed:
        store.getcycleid(1, 2, 3)
    assert str(failed.value) == ("Execution failed on sql 'select * from ProductionOrder where "
                                 "OrderNr=%s': Invalid object name 'CycleData'.")
    assert failed.value.__cause__ is store.con.error
    assert store.con.executed == 1


# --- Rows the client still holds ---------------------------------------------------------------

# A client whose fetchall hands out a list it keeps, and a collector callback that empties every
# such list at every collection (the threshold of 1 collects at almost every allocation): what the
# module read must not change, and reading it must not crash.
HELD_PRELUDE = """
import gc
import zelorv

HELD = []


def empty_held(phase, info):
    while HELD:
        HELD.pop().clear()
"""

HELD_ROWS = HELD_PRELUDE + """


class HoldingCursor:
    def __init__(self, con):
        self._cur = con.cursor()

    def execute(self, sql, params=()):
        self._cur.execute(sql, params)
        self.description = self._cur.description

    def fetchall(self):
        HELD.append(self._cur.fetchall())
        return HELD[-1]

    def __iter__(self):
        return self

    def __next__(self):
        return next(self._cur)

    def close(self):
        pass


class HoldingConnection:
    def __init__(self, con):
        self._con = con

    def cursor(self):
        return HoldingCursor(self._con)


store = zelorv.OrvStore(%(host)r)
store.con = HoldingConnection(store.con)
store.cur = store.con.cursor()


def read():
    curve = store.curve(%(order_nr)r, "1", 1)
    return repr((store.getcycleid(%(order_nr)r, "1", 2), curve.record, curve.get_processdata_eo()))


before = read()
gc.callbacks.append(empty_held)
gc.set_threshold(1)
after = read()
gc.set_threshold(700)
gc.callbacks.remove(empty_held)
print(before == after)
"""


def test_rows_the_client_empties_during_reading_are_read_as_fetched(summary):
    result = run_fresh(HELD_ROWS % {"host": HOST, "order_nr": first_order(summary)})
    assert (result.returncode, result.stdout, result.stderr) == (0, "True\n", "")


# Thirty rows: a tuple of that size is not taken from the interpreter's free list, so the module's
# tuple of the rows is a counted allocation. With the threshold of 1 the collector runs at every
# second one; the client leaves one counted allocation pending when it returns, and its fetchall
# is an attribute of its own (reading it makes no method object), so the module's next allocation
# runs the collector and empties the client's list while the module reads it.
MANY_HELD_ROWS = HELD_PRELUDE + """
ROWS = [(i, "status %d" % i) for i in range(30)]
PENDING = []


def fetch_rows():
    rows = [(i, "status %d" % i) for i in range(30)]
    gc.get_count()
    if gc.get_count()[0] == 0:
        PENDING.append(set())
    HELD.append(rows)
    return rows


class ManyRowsCursor:
    description = (("BatchID", 1, None, None, None, None, None),
                   ("Status", 1, None, None, None, None, None))

    def __init__(self):
        self.fetchall = fetch_rows

    def execute(self, sql, params=None):
        pass

    def close(self):
        pass


class ManyRowsConnection:
    def cursor(self):
        return ManyRowsCursor()


store = zelorv.OrvStore(HOST)
store.con = ManyRowsConnection()
gc.callbacks.append(empty_held)
gc.set_threshold(1)
table = store.getbatchstatusbyid(1)
gc.set_threshold(700)
gc.callbacks.remove(empty_held)
print(list(table.itertuples(index=False, name=None)) == ROWS)
"""


def test_rows_of_a_result_past_the_free_list_size_are_read_as_fetched():
    result = run_fresh("HOST = %r\n" % HOST + MANY_HELD_ROWS)
    assert (result.returncode, result.stdout, result.stderr) == (0, "True\n", "")


# --- Texts bound into statements ---------------------------------------------------------------

def recording_store():
    """A store of a class of its own, on a server-like client that records the parameters of
    every statement, on the store's connection and on its class's."""
    seen = []

    class Cursor(ClientCursor):
        def execute(self, sql, params=None):
            seen.append(params)
            super().execute(sql, params)

    class Connection(ClientConnection):
        def cursor(self):
            return Cursor(self._con)

    class Store(zelorv.OrvStore):
        pass

    store = Store(HOST)
    store.con = Store.con = Connection(store.con)
    store.cur = store.con.cursor()
    return store, seen


# (call on a store, an existing order number and `nul`, which puts a NUL into the text it is
# given; the argument named; statements run before). Each text is one the embedded database would
# match on its part before the NUL, where there is a part before it.
NUL_TEXTS = {
    "getpoid": (lambda s, o, nul: s.getpoid(nul(o)), "order_nr", 0),
    "getbatchid, order": (lambda s, o, nul: s.getbatchid(nul(o), "1"), "order_nr", 0),
    "getbatchid, batch": (lambda s, o, nul: s.getbatchid(o, nul("1")), "batch_nr", 0),
    "getcurvedata": (lambda s, o, nul: s.getcurvedata(o, nul("1"), 1, 1), "batch_nr", 0),
    "getbatchstatus": (lambda s, o, nul: s.getbatchstatus(o, nul("1")), "batch_nr", 0),
    "getordernrs": (lambda s, o, nul: s.getordernrs(nul(o + "%")), "order_nr", 0),
    "getordernrsbymachine": (lambda s, o, nul: s.getordernrsbymachine(nul(o.split("-")[0])),
                             "machine", 0),
    "calling the store": (lambda s, o, nul: s(nul(o), 1, 1), "order_nr", 0),
    "batch handle": (lambda s, o, nul: s.batch(o, nul("1")), "batch_nr", 1),
    "order listing": (lambda s, o, nul: s.order(o).getordernrs(nul(o + "%")), "order_nr", 1),
    "order identifiers": (lambda s, o, nul: s.order(o).getpoids(nul(o + "%")), "order_nr", 1),
}

# Where the NUL stands: at the start (the whole text, or before it), which a search for it that
# begins past the first character misses; within; at the end.
NUL_PLACES = {
    "first": lambda text: "\0" + text,
    "only": lambda text: "\0",
    "within": lambda text: text + "\0x",
    "last": lambda text: text + "\0",
}


@pytest.mark.parametrize("nul", NUL_PLACES.values(), ids=list(NUL_PLACES))
@pytest.mark.parametrize("call, name, before", NUL_TEXTS.values(), ids=list(NUL_TEXTS))
def test_a_nul_in_a_bound_text_is_refused_naming_the_argument(summary, call, name, before, nul):
    store, seen = recording_store()
    with pytest.raises(ValueError) as refused:
        call(store, first_order(summary), nul)
    assert str(refused.value).startswith(name + " ") and "NUL" in str(refused.value)
    assert len(seen) == before and not any("\0" in p for params in seen for p in params)


# --- Errors that are no Exception --------------------------------------------------------------

class RollbackCounting(AnswerConnection):
    rollbacks = 0

    def rollback(self):
        self.rollbacks += 1
        super().rollback()


def raise_interrupt(interrupt):
    raise interrupt


# Where a Ctrl-C comes from, and the rollbacks tried before it reaches the caller.
@pytest.mark.parametrize("where, rollbacks", [("execute", 0), ("rollback", 1), ("read_sql", 0)])
def test_an_interrupt_in_a_statement_comes_back_as_itself(where, rollbacks):
    interrupt = KeyboardInterrupt()
    fixed = FixedCycle(HOST)
    fixed.con = RollbackCounting(
        [], [], error=interrupt if where == "execute" else ValueError("statement refused"),
        rollback_error=interrupt if where == "rollback" else None)
    with through_read_sql():
        if where == "read_sql":
            zelorv.pd.read_sql = lambda sql, con, params=None: raise_interrupt(interrupt)
        else:
            zelorv.pd = pd
        with pytest.raises(KeyboardInterrupt) as got:
            fixed.getcurveid("o", "1", 1, 1)
    assert got.value is interrupt
    assert fixed.con.rollbacks == rollbacks


# --- Warnings ----------------------------------------------------------------------------------

def test_a_replaced_read_sql_gives_none_of_pandas_per_call_warnings(summary):
    def read_sql(sql, con, params=None):
        warnings.warn("a warning of the script's own", UserWarning)
        return pd.read_sql(sql, con, params=params)

    store = zelorv.OrvStore(HOST)
    # A connection pandas does not know, as the server client's are: pandas warns at every call.
    store.con = ClientConnection(store.con)
    with through_read_sql():
        zelorv.pd.read_sql = read_sql
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            store.getbatchid(first_order(summary), "1")
    assert [str(w.message) for w in seen] == ["a warning of the script's own"] * 2
