"""The generator of the embedded monitoring database (tools/zelorv_gen.py)."""

import datetime
import os
import re
import sqlite3
import subprocess
import sys

import numpy as np
import pytest
from scipy.interpolate import PchipInterpolator

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tools")
sys.path.insert(0, TOOLS)

import zelorv_gen  # noqa: E402

SMALL = dict(orders=3, batches=2, cycles=8, channels=2, seed=7, samples=(1000, 1400))

TABLES = {
    "ProductionOrder": {"ProductionOrderID": "INTEGER", "ArticleID": "INTEGER", "OrderNr": "TEXT",
                        "GenerationTime": "DATETIME"},
    "Article": {"ArticleID": "INTEGER", "ArticleNr": "TEXT", "Description": "TEXT"},
    "Batch": {"BatchID": "INTEGER", "ProductionOrderID": "INTEGER", "RuvoID": "INTEGER", "MoldID": "INTEGER",
              "BatchNr": "TEXT", "XUnit": "TEXT", "XRange": "REAL", "GenerationTime": "DATETIME"},
    "BatchStatusHistory": {"BatchID": "INTEGER"},
    "CycleData": {"CycleID": "INTEGER", "BatchID": "INTEGER", "CycleNr": "INTEGER", "TotalResult": "INTEGER",
                  "Time": "DATETIME", "GoodParts": "REAL", "BadParts": "REAL"},
    "CurveData": {"CurveDataID": "INTEGER", "CycleID": "INTEGER", "ChannelNr": "INTEGER",
                  "CurveDataValues": "BLOB"},
    "ChannelInfo": {"BatchID": "INTEGER", "ChannelNr": "INTEGER", "Range": "REAL", "Unit": "TEXT"},
    "Mold": {"MoldID": "INTEGER", "MoldNr": "TEXT", "Description": "TEXT"},
    "Ruvo": {"RuvoID": "INTEGER", "DeviceName": "TEXT", "SerialNr": "TEXT"},
    "ProcessDataStatic": {"BatchID": "INTEGER", "ChannelNr": "INTEGER", "EO_Rtth_Id": "INTEGER",
                          "EO_Rtth_Type": "INTEGER", "X1": "REAL", "X2": "REAL", "Y1": "REAL", "Y2": "REAL",
                          "Limit1": "REAL", "Limit2": "REAL"},
    "ProcessData_EO": {"ProcessData_EO_ID": "INTEGER", "CycleID": "INTEGER", "BatchID": "INTEGER",
                       "ChannelNr": "INTEGER", "EOId": "INTEGER", "Result": "INTEGER", "XReference1": "REAL"},
    "ProcessValue": {"ProcessData_EO_ID": "INTEGER", "Value": "REAL"},
}


@pytest.fixture(scope="module")
def small(tmp_path_factory):
    path = tmp_path_factory.mktemp("gen") / "small.sqlite"
    summary = zelorv_gen.generate(path, **SMALL)
    con = sqlite3.connect(path)
    yield con, summary
    con.close()


def rows(con, sql, *args):
    return con.execute(sql, args).fetchall()


def decode(blob):
    return np.frombuffer(blob, "<f4").reshape(-1, 2)


def parse_time(text):
    return datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S.%f")


def test_tables_and_columns(small):
    con, _ = small
    for table, columns in TABLES.items():
        declared = {r[1]: r[2] for r in rows(con, "PRAGMA table_info(%s)" % table)}
        for column, kind in columns.items():
            assert declared.get(column) == kind, (table, column)
        assert rows(con, "select count(*) from %s" % table)[0][0] > 0, table


def test_summary(small):
    con, summary = small
    assert summary["order_nrs"] == [r[0] for r in rows(con, "select OrderNr from ProductionOrder "
                                                            "order by ProductionOrderID")]
    for order_nr in summary["order_nrs"]:
        assert re.fullmatch(r"M\d+-\d{6}", order_nr)
        ids = [r[0] for r in rows(con, "select BatchID from Batch join ProductionOrder using (ProductionOrderID) "
                                       "where OrderNr = ? order by BatchNr", order_nr)]
        assert ids == summary["batch_ids"][order_nr]
    counts = summary["counts"]
    assert counts["batches"] == SMALL["orders"] * SMALL["batches"]
    assert counts["cycles"] == counts["batches"] * SMALL["cycles"]
    assert counts["curves"] == counts["cycles"] * SMALL["channels"]
    assert counts["eo_results"] == counts["curves"] * 3
    assert counts["bad_cycles"] == rows(con, "select count(*) from CycleData where TotalResult = 0")[0][0]


def test_batches_and_channels(small):
    con, _ = small
    for order_id, batch_nrs in rows(con, "select ProductionOrderID, group_concat(BatchNr) from Batch "
                                         "group by ProductionOrderID"):
        assert sorted(batch_nrs.split(","), key=int) == [str(b + 1) for b in range(SMALL["batches"])]
    for xrange_, xunit in rows(con, "select XRange, XUnit from Batch"):
        assert xrange_ in (10.0, 12.0) and xunit == "s"
    for batch_id, in rows(con, "select BatchID from Batch"):
        channels = rows(con, "select ChannelNr, Range, Unit from ChannelInfo where BatchID = ?", batch_id)
        assert [c[0] for c in channels] == list(range(1, SMALL["channels"] + 1))
        assert all(c[1] in (500.0, 1000.0) and c[2] == "bar" for c in channels)
        cycle_nrs = [r[0] for r in rows(con, "select CycleNr from CycleData where BatchID = %d" % batch_id)]
        assert cycle_nrs == list(range(1, SMALL["cycles"] + 1))


def test_blob_round_trip(small):
    con, _ = small
    query = ("select CurveDataValues, XRange, Range from CurveData join CycleData using (CycleID) "
             "join Batch using (BatchID) join ChannelInfo on ChannelInfo.BatchID = Batch.BatchID "
             "and ChannelInfo.ChannelNr = CurveData.ChannelNr")
    curves = rows(con, query)
    assert len(curves) == SMALL["orders"] * SMALL["batches"] * SMALL["cycles"] * SMALL["channels"]
    for blob, xrange_, yrange in curves:
        assert len(blob) % 8 == 0
        data = decode(blob)
        assert data.dtype == np.dtype("<f4")
        assert SMALL["samples"][0] <= len(data) <= SMALL["samples"][1]
        assert np.asarray(data, "<f4").tobytes() == blob
        x, y = data[:, 0], data[:, 1]
        assert x[0] == 0.0 and np.all(np.diff(x) > 0)
        assert abs(x[-1] - xrange_) < 1e-3
        assert 0.2 * yrange < y.max() < yrange
        assert abs(y[0]) < 5 and abs(y[-1]) < 0.1 * y.max()  # starts and ends near zero


def test_eo_definitions(small):
    con, _ = small
    for batch_id, channel_nr in rows(con, "select BatchID, ChannelNr from ChannelInfo"):
        defs = rows(con, "select EO_Rtth_Id, EO_Rtth_Type, X1, X2, Y1, Y2, Limit1, Limit2 from ProcessDataStatic "
                         "where BatchID = ? and ChannelNr = ?", batch_id, channel_nr)
        assert [(d[0], d[1]) for d in defs] == [(1, 12), (2, 1), (3, 18), (1, 1002)]
        (_, _, mx1, mx2, my1, my2, _, _), (_, _, vx1, _, vy1, vy2, _, _), \
            (_, _, ix1, ix2, _, _, il1, il2), (_, _, _, _, hy1, _, _, _) = defs
        assert 0 < mx1 < mx2 and my1 < my2
        assert vy1 < vy2 and ix1 < ix2 and il1 < il2 and hy1 > 0


def recompute(data, kind, x1, x2, xref):
    """The EO values the generator stores, worked out again from a decoded curve."""
    x, y = data[:, 0].astype(np.float64), data[:, 1].astype(np.float64)
    if kind == 12:
        inside = np.flatnonzero((x >= xref + x1) & (x <= xref + x2))
        k = inside[np.argmax(y[inside])]
        return [y[k], x[k] - xref]
    pchip = PchipInterpolator(x, y)
    if kind == 1:
        return [float(pchip(x1))]
    return [float(pchip.integrate(x1, x2))]


def test_eo_results_agree_with_curves(small):
    con, _ = small
    totals = {}
    checked = set()
    for cycle_id, batch_id, total in rows(con, "select CycleID, BatchID, TotalResult from CycleData"):
        ok = True
        for channel_nr, blob in rows(con, "select ChannelNr, CurveDataValues from CurveData where CycleID = ?",
                                     cycle_id):
            data = decode(blob)
            results = rows(con, "select ProcessData_EO_ID, EOId, Result, XReference1 from ProcessData_EO "
                                "where CycleID = ? and ChannelNr = ? and BatchID = ?", cycle_id, channel_nr, batch_id)
            assert [r[1] for r in results] == [1, 2, 3]
            assert len({r[3] for r in results}) == 1 and 0.2 <= results[0][3] <= 0.6
            for eo_row, eo_id, result, xref in results:
                kind, x1, x2, y1, y2, l1, l2 = rows(
                    con, "select EO_Rtth_Type, X1, X2, Y1, Y2, Limit1, Limit2 from ProcessDataStatic where "
                         "BatchID = ? and ChannelNr = ? and EO_Rtth_Id = ? and EO_Rtth_Type < 1000",
                    batch_id, channel_nr, eo_id)[0]
                stored = [r[0] for r in rows(con, "select Value from ProcessValue where ProcessData_EO_ID = %d"
                                                  % eo_row)]
                expected = recompute(data, kind, x1, x2, xref)
                assert len(stored) == len(expected)
                if kind == 12:
                    assert stored == expected  # the same samples, the same float64 arithmetic
                    assert x1 <= stored[1] <= x2
                else:
                    assert stored == pytest.approx(expected, rel=1e-12, abs=1e-9)
                low, high = (l1, l2) if kind == 18 else (y1, y2)
                assert result == int(low <= stored[0] <= high)
                ok = ok and result == 1
                checked.add(kind)
        totals[cycle_id] = total
        assert total == int(ok)
    assert checked == {1, 12, 18}
    assert 0 < sum(1 for t in totals.values() if t == 0) < 0.35 * len(totals)


def test_cycle_one_good_and_part_counts(small):
    con, _ = small
    assert rows(con, "select count(*) from CycleData where CycleNr = 1 and TotalResult = 0")[0][0] == 0
    for good, bad, total, cavities in rows(con, "select GoodParts, BadParts, TotalResult, Cavities from CycleData "
                                                "join Batch using (BatchID) join Mold using (MoldID)"):
        assert (good, bad) == ((cavities, 0) if total == 1 else (0, cavities))


def test_times_iso_and_cycle_spacing(small):
    con, _ = small
    iso = re.compile(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}")
    for table, column in (("ProductionOrder", "GenerationTime"), ("Batch", "GenerationTime"),
                          ("CycleData", "Time"), ("BatchStatusHistory", "ChangeTime")):
        for text, in rows(con, "select %s from %s" % (column, table)):
            assert iso.fullmatch(text), (table, text)
            assert parse_time(text) >= datetime.datetime(2026, 3, 1)
    fractional = 0
    for batch_id, created in rows(con, "select BatchID, GenerationTime from Batch"):
        times = [parse_time(t) for t, in rows(con, "select Time from CycleData where BatchID = ? order by CycleNr",
                                              batch_id)]
        assert parse_time(created) < times[0]
        gaps = np.array([(b - a).total_seconds() for a, b in zip(times, times[1:])])
        assert np.all((gaps > 25) & (gaps < 40))
        fractional += sum(t.microsecond != 0 for t in times)
    assert fractional > 0


def test_cycle_ids_follow_time_per_device(small):
    con, _ = small
    devices = rows(con, "select distinct RuvoID from Batch")
    assert len(devices) > 1
    for ruvo_id, in devices:
        cycles = rows(con, "select CycleID, Time, BatchID from CycleData join Batch using (BatchID) "
                           "where RuvoID = ? order by CycleID", ruvo_id)
        times = [parse_time(c[1]) for c in cycles]
        assert all(a < b for a, b in zip(times, times[1:]))
        assert len({c[2] for c in cycles}) > 1  # several batches on the device
    all_cycles = rows(con, "select Time from CycleData order by CycleID")
    assert [t for t, in all_cycles] == sorted(t for t, in all_cycles)


def test_batch_status_history(small):
    con, _ = small
    for batch_id, in rows(con, "select BatchID from Batch"):
        history = rows(con, "select StatusName, ChangeTime from BatchStatusHistory where BatchID = ?", batch_id)
        names = [h[0] for h in history]
        assert names in (["created", "started", "finished"], ["created", "started"])
        assert [h[1] for h in history] == sorted(h[1] for h in history)


def dump(path):
    con = sqlite3.connect(path)
    try:
        return list(con.iterdump())
    finally:
        con.close()


def test_same_seed_same_contents(tmp_path):
    args = dict(SMALL, cycles=4)
    a, b, c = tmp_path / "a.sqlite", tmp_path / "b.sqlite", tmp_path / "c.sqlite"
    assert zelorv_gen.generate(a, **args)["order_nrs"] == zelorv_gen.generate(b, **args)["order_nrs"]
    assert dump(a) == dump(b)
    zelorv_gen.generate(c, **dict(args, seed=8))
    assert dump(a) != dump(c)


def test_replaces_existing_file(tmp_path):
    path = tmp_path / "db.sqlite"
    path.write_bytes(b"not a database")
    zelorv_gen.generate(path, orders=1, batches=1, cycles=2, channels=1, samples=(1000, 1000))
    con = sqlite3.connect(path)
    assert con.execute("select count(*) from CycleData").fetchone()[0] == 2
    con.close()


def test_bad_arguments(tmp_path):
    for kwargs in (dict(cycles=0), dict(channels=0), dict(samples=(1, 5)), dict(bad_fraction=1.0)):
        with pytest.raises(ValueError):
            zelorv_gen.generate(tmp_path / "x.sqlite", **kwargs)


def test_cli(tmp_path):
    # Run as the README writes it: a command of its own, from the clone, no interpreter named.
    out = tmp_path / "cli.sqlite"
    proc = subprocess.run(
        [os.path.join("tools", "zelorv_gen.py"), str(out), "--orders", "1", "--batches", "2",
         "--cycles", "3", "--channels", "1", "--seed", "5"],
        cwd=os.path.dirname(TOOLS), capture_output=True, text=True, check=True)
    assert str(out) in proc.stdout
    con = sqlite3.connect(out)
    assert con.execute("select count(*) from CycleData").fetchone()[0] == 6
    assert con.execute("select count(*) from CurveData").fetchone()[0] == 6
    con.close()
    api = tmp_path / "api.sqlite"
    zelorv_gen.generate(api, orders=1, batches=2, cycles=3, channels=1, seed=5)
    assert dump(out) == dump(api)
