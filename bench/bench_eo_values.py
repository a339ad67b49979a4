"""Per-cycle feature table benchmark: RuvoBatch.geteovalues on a 1 000-cycle batch.

Beside the module, a plain Python loop issues the same statements through pandas.read_sql on the
same kind of connection and computes the same features with SciPy's PchipInterpolator, once with
the stored cursor triple of the batch (the default) and once with times given by the caller. The
two statement lists are checked to be the same, and the two tables to agree, before anything is
timed.

    /usr/bin/python3 bench/bench_eo_values.py [--cycles N] [--repeat R]
"""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from bench_navigation import (BareLoop, PlainLoop, arguments, bare_connection, path_of, prepare,  # noqa: E402
                              traced)

import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
from scipy.interpolate import PchipInterpolator  # noqa: E402

COLUMNS = ["CycleID", "CycleNr", "Result", "Seconds", "Ypeak", "Pchip", "CIntegral"]
VT, INTEGRAL = 1, 18


class FeatureLoop(PlainLoop):
    """The module's statements for the feature table, written out in Python."""

    def eo_result(self, cycle_id, channel_nr, kind):
        """Definition and values of the first stored result of the kind, in database order."""
        records = self.read_sql("select * from  ProcessData_EO where CycleID = %d and ChannelNr = %d"
                                % (cycle_id, channel_nr))
        for record in records.itertuples(index=False):
            definition = self.read_sql(
                "select * from  ProcessDataStatic where BatchID= %d and ChannelNr = %d and EO_Rtth_Type = %d"
                " and EO_Rtth_Id = %d" % (record.BatchID, record.ChannelNr, kind, record.EOId))
            if len(definition):
                self.read_sql("select * from  ProcessValue where ProcessData_EO_ID = %d" % record.ProcessData_EO_ID)
                return definition.iloc[0]
        raise LookupError("no stored result of kind %d" % kind)

    def cursor_triple(self, order_nr, batch_nr):
        """The stored vt time and integral window of cycle 1 on the batch's default channel."""
        self.poid(order_nr)
        self.batchid(order_nr, batch_nr)
        _, _, cycle_id = self.identity(order_nr, batch_nr, 1)
        channel_nr, _ = self.curve(order_nr, batch_nr, 1)
        vt = self.eo_result(cycle_id, channel_nr, VT)
        integral = self.eo_result(cycle_id, channel_nr, INTEGRAL)
        return vt.X1, integral.X1, integral.X2

    TOP2 = ("SELECT TOP 2 Time FROM Batch JOIN CycleData on CycleData.BatchID = Batch.BatchID"
            " WHERE RuvoID=%d and CycleID <= %d order by CycleID desc")

    def seconds(self, cycle_id):
        ruvo_id = self.value("SELECT RuvoID FROM Batch JOIN CycleData on CycleData.BatchID = Batch.BatchID"
                             " WHERE CycleID = %d" % cycle_id, "RuvoID")
        cursor = self.con.cursor()
        cursor.execute(self.TOP2 % (ruvo_id, cycle_id))
        rows = cursor.fetchall()
        return (rows[0][0] - rows[-1][0]).total_seconds()

    def features(self, order_nr, batch_nr, cycle_nr, channel_nr, t0, t1, t2):
        blob = self.curve_rows(order_nr, batch_nr, cycle_nr, channel_nr)["CurveDataValues"].iloc[0]
        data = pd.DataFrame(np.frombuffer(blob, "<f4").reshape(-1, 2), columns=["X", "Y"])
        fit = PchipInterpolator(data.X, data.Y)
        return data.Y[data.Y.idxmax()], fit(t0).item(), fit.integrate(t1, t2)

    def rows(self, cycle_nrs, columns):
        return pd.DataFrame(cycle_nrs, columns=columns)

    def table(self, order_nr, batch_id, channel_nr, t=None):
        """The batch is at hand, as the module's batch handle is."""
        rows = []
        for cycle_nr in self.read_sql("select * from CycleData where BatchID=%d" % batch_id)["CycleNr"]:
            _, _, cycle_id = self.identity(order_nr, "1", cycle_nr)
            channel_nr, record = self.curve(order_nr, "1", cycle_nr, channel_nr)
            t0, t1, t2 = self.cursor_triple(order_nr, "1") if t is None else t
            seconds = self.seconds(cycle_id)
            features = self.features(order_nr, "1", cycle_nr, channel_nr, t0, t1, t2)
            rows.append([float(cycle_id), float(cycle_nr), float(record.TotalResult), seconds]
                        + [float(v) for v in features])
        return self.rows(rows, COLUMNS)


class BareFeatureLoop(BareLoop, FeatureLoop):
    """The feature table's statements on a bare sqlite3 cursor, the features with numpy and SciPy."""

    TOP2 = FeatureLoop.TOP2.replace("TOP 2 ", "") + " LIMIT 2"

    def features(self, order_nr, batch_nr, cycle_nr, channel_nr, t0, t1, t2):
        blob = self.curve_rows(order_nr, batch_nr, cycle_nr, channel_nr)["CurveDataValues"].iloc[0]
        xy = np.frombuffer(blob, "<f4").reshape(-1, 2).astype(float)
        fit = PchipInterpolator(xy[:, 0], xy[:, 1])
        return xy[:, 1].max(), fit(t0).item(), fit.integrate(t1, t2)

    def rows(self, rows, columns):
        return np.array(rows)


def main():
    args = arguments(__doc__)
    host, order_nr = prepare(args.cycles)
    import zelorv

    store = zelorv.OrvStore(host)
    batch = store.batch(order_nr, "1")
    loop = FeatureLoop(zelorv.connect(host))
    bare = BareFeatureLoop(bare_connection(path_of(host)))
    given = tuple(float(v) for v in batch.cycle(1).curve(1).getcursorbyeo())
    # A little off the stored times, so that the given times are the ones used.
    given = (given[0] + 0.05, given[1] + 0.05, given[2] - 0.05)
    print("geteovalues of %d cycles on channel 1; best of %d runs, taken in turns" % (args.cycles, args.repeat))
    for label, t in (("stored cursor triple", None), ("given t", given)):
        (ours, ours_seen), (theirs, theirs_seen) = traced(store.con, lambda: batch.geteovalues(1, t)), \
            traced(loop.con, lambda: loop.table(order_nr, batch.batch_id, 1, t))
        assert ours_seen == theirs_seen, "the loop must issue the module's statements"
        pd.testing.assert_frame_equal(ours, theirs, check_exact=False, rtol=1e-9)
        np.testing.assert_allclose(ours.to_numpy(), bare.table(order_nr, batch.batch_id, 1, t), rtol=1e-9)
        module_s = loop_s = bare_s = float("inf")
        for _ in range(args.repeat):
            start = time.perf_counter()
            batch.geteovalues(1, t)
            module_s = min(module_s, time.perf_counter() - start)
            start = time.perf_counter()
            loop.table(order_nr, batch.batch_id, 1, t)
            loop_s = min(loop_s, time.perf_counter() - start)
            start = time.perf_counter()
            bare.table(order_nr, batch.batch_id, 1, t)
            bare_s = min(bare_s, time.perf_counter() - start)
        print("  %-20s module %7.3f s, plain pandas.read_sql/SciPy loop %7.3f s, bare sqlite3/numpy/SciPy"
              " loop %7.3f s; read_sql loop / module %.1f, module / bare %.2f, %d statements per cycle"
              % (label, module_s, loop_s, bare_s, loop_s / module_s, module_s / bare_s,
                 len(ours_seen) // args.cycles))


if __name__ == "__main__":
    main()
