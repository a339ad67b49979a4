"""Navigation benchmark: the handles of every cycle of a 1 000-cycle batch and each curve's samples.

The walk is held against its floor: the statements it issues (recorded with the connection's trace
callback), replayed on a bare sqlite3 connection to the same file, every row fetched and each blob
decoded with numpy.frombuffer. Beside them, a plain Python loop issues the same statements through
pandas.read_sql. A second part times turning one stored blob into a sample table: the module's
decoding against numpy.frombuffer.

    /usr/bin/python3 bench/bench_navigation.py [--cycles N] [--repeat R]
"""
import argparse
import collections
import datetime
import functools
import os
import sqlite3
import sys
import tempfile
import time
import types

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(ROOT, os.environ.get("ZELORV_BUILD", "build"), "python"), os.path.join(ROOT, "tools")]

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

import zelorv_gen  # noqa: E402


def prepare(cycles):
    work = tempfile.mkdtemp(prefix="zelorv-bench-")
    path = os.path.join(work, "monitoring.sqlite")
    summary = zelorv_gen.generate(path, orders=1, batches=1, cycles=cycles, channels=2, seed=11)
    os.makedirs(os.path.join(work, "trivane"))
    with open(os.path.join(work, "trivane", "trivane.ini"), "w") as f:
        f.write("[DEFAULT]\nhost = sqlite:%s\n" % path)
    os.environ["HOME"] = os.environ["USERPROFILE"] = work
    os.environ.setdefault("MPLBACKEND", "Agg")
    return "sqlite:" + path, summary["order_nrs"][0]


def path_of(host):
    return host[len("sqlite:"):]


def walk_module(store, order_nr):
    batch = store.batch(order_nr, "1")
    samples = 0
    for cycle_nr in batch.getcyclenrs():
        samples += len(batch.cycle(cycle_nr).curve().getdata())
    return samples


def arguments(doc):
    """The benchmarks' command line: --cycles and --repeat, described by the first line of `doc`."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--cycles", type=int, default=1000)
    parser.add_argument("--repeat", type=int, default=3)
    return parser.parse_args()


def traced(con, fn):
    """What fn() returns, and the statements the embedded connection `con` ran meanwhile
    (parameters bound), recorded with its trace callback."""
    seen = []
    con.set_trace_callback(seen.append)
    try:
        return fn(), seen
    finally:
        con.set_trace_callback(None)


def walk_statements(store, order_nr):
    """The statements of one walk, as the store's embedded connection ran them (parameters bound)."""
    return traced(store.con, lambda: walk_module(store, order_nr))[1]


def floor_connection(path):
    """A bare sqlite3 connection to the file, opened as the module opens it (read-only, immutable),
    with no converters and no statement translation."""
    return sqlite3.connect("file:%s?mode=ro&immutable=1" % path, uri=True)


def replay(con, statements):
    """Runs each statement, fetches every row and decodes every blob into float32 sample pairs."""
    blobs = 0
    for sql in statements:
        for row in con.execute(sql).fetchall():
            for value in row:
                if type(value) is bytes:
                    np.frombuffer(value, "<f4").reshape(-1, 2)
                    blobs += 1
    return blobs


class PlainLoop:
    """The module's statements for the same walk, written out in Python."""

    def __init__(self, con):
        self.con = con
        self.cur = con.cursor()

    def read_sql(self, sql, params=None):
        return pd.read_sql(sql, self.con, params=params)

    def value(self, sql, column, params=None):
        return self.read_sql(sql, params)[column].iloc[0]

    def samples(self, blob):
        return pd.DataFrame(np.frombuffer(blob, "<f4").reshape(-1, 2), columns=["X", "Y"])

    def poid(self, order_nr):
        return self.value("select * from ProductionOrder where OrderNr=%s", "ProductionOrderID", (order_nr,))

    def batchid(self, order_nr, batch_nr):
        sql = "select * from Batch where ProductionOrderID=%d and BatchNr=%%s" % self.poid(order_nr)
        return self.value(sql, "BatchID", (batch_nr,))

    def cycleid(self, order_nr, batch_nr, cycle_nr):
        sql = "select * from CycleData where BatchID=%d and CycleNr=%d" % (self.batchid(order_nr, batch_nr), cycle_nr)
        return self.value(sql, "CycleID")

    def curve_rows(self, order_nr, batch_nr, cycle_nr, channel_nr):
        sql = "select * from CurveData where CycleID = %d and ChannelNr = %d" % (
            self.cycleid(order_nr, batch_nr, cycle_nr), channel_nr)
        return self.read_sql(sql)

    def next_row(self, sql):
        self.cur.execute(sql)
        return next(self.cur)

    def identity(self, order_nr, batch_nr, cycle_nr):
        """What every cycle and curve constructor resolves."""
        return self.poid(order_nr), self.batchid(order_nr, batch_nr), self.cycleid(order_nr, batch_nr, cycle_nr)

    def curve(self, order_nr, batch_nr, cycle_nr, channel_nr=None):
        """What the curve constructor reads: its channel (the batch's first unless given) and the
        cycle's record."""
        _, batch_id, cycle_id = self.identity(order_nr, batch_nr, cycle_nr)
        channels = self.read_sql("select ChannelNr from ChannelInfo where BatchID=%d" % batch_id)["ChannelNr"]
        channel_nr = channel_nr or channels[0]
        self.curve_rows(order_nr, batch_nr, cycle_nr, channel_nr)["CurveDataID"].iloc[0]
        record = self.read_sql("SELECT * FROM Batch JOIN CycleData on CycleData.BatchID = Batch.BatchID"
                               " WHERE CycleID = %d" % cycle_id).iloc[0]
        self.next_row("select XRange, XUnit from Batch where BatchID = %d" % batch_id)
        self.next_row("select Range, Unit from ChannelInfo where BatchID = %d and ChannelNr = %d" % (batch_id, channel_nr))
        return channel_nr, record

    def walk(self, order_nr):
        batch_id = self.batchid(order_nr, "1")
        samples = 0
        for cycle_nr in self.read_sql("select * from CycleData where BatchID=%d" % batch_id)["CycleNr"]:
            self.identity(order_nr, "1", cycle_nr)
            channel_nr, _ = self.curve(order_nr, "1", cycle_nr)
            blob = self.curve_rows(order_nr, "1", cycle_nr, channel_nr)["CurveDataValues"].iloc[0]
            samples += len(self.samples(blob))
        return samples


class Column(list):
    """A column of a bare result, read by position as a table's column is."""

    @property
    def iloc(self):
        return self


@functools.lru_cache(maxsize=None)
def record_type(names):
    return collections.namedtuple("Row", names, rename=True)


class Rows:
    """A bare result: the cursor's names and rows, read by column, by row and as records."""

    def __init__(self, cursor):
        self.names = tuple(d[0] for d in cursor.description)
        self.rows = cursor.fetchall()

    def __len__(self):
        return len(self.rows)

    def __getitem__(self, name):
        j = self.names.index(name)
        return Column(row[j] for row in self.rows)

    @property
    def iloc(self):
        record = record_type(self.names)
        return [record(*row) for row in self.rows]

    def itertuples(self, index=False):
        return iter(self.iloc)


def bare_connection(path):
    """A plain sqlite3 connection to the file, date-times read as the module's client reads them."""
    sqlite3.register_converter("DATETIME", lambda text: datetime.datetime.fromisoformat(text.decode("ascii")))
    con = sqlite3.connect("file:%s?mode=ro" % path, uri=True, detect_types=sqlite3.PARSE_DECLTYPES)
    con.execute("PRAGMA query_only = ON")
    return con


class BareLoop(PlainLoop):
    """The same statements on a bare sqlite3 cursor, the samples as a numpy array: the floor."""

    def read_sql(self, sql, params=None):
        cursor = self.con.cursor()
        cursor.execute(sql.replace("%s", "?"), params or ())
        return Rows(cursor)

    def samples(self, blob):
        return np.frombuffer(blob, "<f4").reshape(-1, 2)


def best(fn, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - start)
    return min(times), result


def decoding(zelorv, host, order_nr, repeat):
    """One stored blob to a sample table, many times: the module against numpy.frombuffer."""
    store = zelorv.OrvStore(host)
    rows = store.con.execute("select CurveDataValues from CurveData").fetchall()
    table = pd.DataFrame({"CurveDataValues": [rows[0][0]]})
    samples = len(rows[0][0]) // 8

    class Store(zelorv.OrvStore):
        def getcycleid(self, order_nr, batch_nr, cycle_nr):
            return 1

    # The statement is answered from the prepared row, so only the decoding and the table remain.
    fixed = Store(host)
    zelorv.pd = types.SimpleNamespace(read_sql=lambda sql, con, params=None: table, DataFrame=pd.DataFrame,
                                      Index=pd.Index)
    loops = 20000

    def module():
        for _ in range(loops):
            fixed.getcurvedata(order_nr, "1", 1, 1)

    def module_blob():
        for _ in range(loops):
            fixed.getcurvedatavalues(order_nr, "1", 1, 1)

    def first_value():
        for _ in range(loops):
            table["CurveDataValues"].iloc[0]

    def numpy_table():
        for _ in range(loops):
            blob = table["CurveDataValues"].iloc[0]
            pd.DataFrame(np.frombuffer(blob, "<f4").reshape(-1, 2), columns=["X", "Y"])

    def numpy_only():
        for _ in range(loops):
            np.frombuffer(table["CurveDataValues"].iloc[0], "<f4").reshape(-1, 2)

    try:
        results = {name: best(fn, repeat)[0] / loops * 1e6
                   for name, fn in (("module", module), ("module_blob", module_blob), ("numpy", numpy_table),
                                         ("frombuffer", numpy_only), ("first_value", first_value))}
    finally:
        zelorv.pd = pd
    return samples, results


def main():
    args = arguments(__doc__)
    host, order_nr = prepare(args.cycles)
    import zelorv

    store = zelorv.OrvStore(host)
    statements = walk_statements(store, order_nr)
    floor = floor_connection(path_of(host))
    loop = PlainLoop(zelorv.connect(host))
    # Interleaved, so that neither side gets the quieter moments of a shared machine.
    module_s = floor_s = own_s = loop_s = float("inf")
    for _ in range(args.repeat):
        seconds, module_samples = best(lambda: walk_module(store, order_nr), 1)
        module_s = min(module_s, seconds)
        seconds, blobs = best(lambda: replay(floor, statements), 1)
        floor_s = min(floor_s, seconds)
        # The same statements back to back on the module's own connection: what the connection
        # adds (statement translation, date-time conversion, read-only guard) without the walk.
        seconds, _ = best(lambda: replay(zelorv.connect(host), statements), 1)
        own_s = min(own_s, seconds)
        seconds, loop_samples = best(lambda: loop.walk(order_nr), 1)
        loop_s = min(loop_s, seconds)
    assert module_samples == loop_samples
    print("walk of %d cycles (%d samples each, %d statements, %d blobs decoded by the floor):"
          " module %.3f s, floor %.3f s, module / floor %.2f; plain pandas.read_sql loop %.3f s"
          % (args.cycles, module_samples // args.cycles, len(statements), blobs, module_s, floor_s,
             module_s / floor_s, loop_s))
    print("  the walk's statements replayed on the module's own connection: %.3f s (%.2f of the floor)"
          % (own_s, own_s / floor_s))
    samples, per_blob = decoding(zelorv, host, order_nr, args.repeat)
    t = per_blob
    print("one blob of %d samples to a table, the stored row at hand: module getcurvedata %.1f us,"
          " numpy.frombuffer + DataFrame %.1f us (ratio %.2f)"
          % (samples, t["module"], t["numpy"], t["module"] / t["numpy"]))
    print("  beyond taking the blob from its row: module decoding + table %.1f us,"
          " numpy.frombuffer + DataFrame %.1f us, numpy.frombuffer alone %.1f us"
          % (t["module"] - t["module_blob"], t["numpy"] - t["first_value"], t["frombuffer"] - t["first_value"]))


if __name__ == "__main__":
    main()
