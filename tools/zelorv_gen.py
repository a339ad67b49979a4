#!/usr/bin/python3
"""Generator of the embedded monitoring database.

Writes an SQLite file with the monitoring system's tables (schema/monitoring.sql)
filled with realistic injection-moulding data: production orders, articles,
molds, devices, batches, cycles, one cavity-pressure curve per channel and
cycle, EO definitions and per-cycle EO results that agree with the curves.
The same arguments (seed included) give the same file contents.

    tools/zelorv_gen.py OUT.sqlite [--orders N] [--batches N]
        [--cycles N] [--channels N] [--seed S]
"""

import argparse
import datetime
import os
import sqlite3

import numpy as np
from scipy.interpolate import PchipInterpolator

SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "schema", "monitoring.sql")

BASE_TIME = datetime.datetime(2026, 3, 1, 6, 0, 0)

# EO kinds (EO_Rtth_Type) and the fixed EO numbers (EO_Rtth_Id) they carry.
EO_VT, EO_MAX, EO_INTEGRAL, EO_HT = 1, 12, 18, 1002
ID_MAX, ID_VT, ID_INTEGRAL, ID_HT = 1, 2, 3, 1

DEVICES = (  # DeviceName (the machine), SerialNr, IPAddress
    ("M7", "RV-2019-0417", "192.168.10.47"),
    ("M3", "RV-2018-0112", "192.168.10.43"),
    ("M12", "RV-2021-0930", "192.168.10.52"),
)
ARTICLES = (  # ArticleNr, Description; the mold of the same position makes it
    ("4711-021", "Housing cover PA6 GF30"),
    ("4711-034", "Connector housing PBT GF20"),
    ("5203-007", "Clip holder POM"),
)
MOLDS = (  # MoldNr, Description, Cavities
    ("WZ-1043", "Housing cover, 2 cavities", 2),
    ("WZ-1088", "Connector housing, 4 cavities", 4),
    ("WZ-1121", "Clip holder, 8 cavities", 8),
)
STATUSES = ((1, "created"), (2, "started"), (3, "finished"))


def _timestamp(ms):
    """ISO 8601 text with milliseconds of a time given in ms after BASE_TIME."""
    t = BASE_TIME + datetime.timedelta(milliseconds=int(ms))
    return t.strftime("%Y-%m-%d %H:%M:%S") + ".%03d" % (t.microsecond // 1000)


def _cycle_offsets(rng, cycles):
    """Cycle times in ms from the batch start: 25-40 s apart, some on whole seconds."""
    nominal = rng.uniform(27.0, 36.0)
    steps = np.clip(nominal + rng.normal(0.0, 0.8, cycles), 26.0, 39.0)
    ms = np.round(np.cumsum(steps) * 1000.0).astype(np.int64)
    whole = rng.random(cycles) < 0.4
    ms[whole] = ms[whole] // 1000 * 1000
    return ms


def _channel_shape(rng, channel_index, xrange_s):
    """Nominal curve parameters of one channel of a batch."""
    near_gate = channel_index % 2 == 0
    return {
        "range": 1000.0 if near_gate else 500.0,
        "peak": rng.uniform(520.0, 720.0) if near_gate else rng.uniform(260.0, 370.0),
        "delay": 0.05 + 0.08 * channel_index,
        "rise": rng.uniform(0.8, 1.2),
        "hold_ratio": rng.uniform(0.65, 0.8),
        "tau_hold": rng.uniform(0.25, 0.5),
        "hold_time": rng.uniform(0.3, 0.45) * xrange_s,
        "tau_cool": rng.uniform(0.08, 0.12) * xrange_s,
    }


def _curves(rng, t, shape, xref, factor):
    """Pressure samples (cycles, n) as float32: rise, peak, holding, decay, noise."""
    m = len(xref)
    t = t[None, :]
    t0 = (xref + shape["delay"])[:, None]
    rise = (shape["rise"] * (1.0 + rng.normal(0.0, 0.02, m)))[:, None]
    peak = (shape["peak"] * factor * (1.0 + rng.normal(0.0, 0.012, m)))[:, None]
    hold = peak * shape["hold_ratio"] * (1.0 + rng.normal(0.0, 0.01, m))[:, None]
    tau_h = shape["tau_hold"]
    tp = t0 + rise
    th = tp + shape["hold_time"] * (1.0 + rng.normal(0.0, 0.02, m))[:, None]
    shrink = 0.04 * hold  # bar/s: the part shrinks while the pressure is held

    u = np.clip((t - t0) / rise, 0.0, 1.0)
    y_rise = peak * ((1.0 - np.cos(np.pi * u)) / 2.0) ** 1.5

    def holding(tt):
        return hold + (peak - hold) * np.exp(-(tt - tp) / tau_h) - shrink * (tt - tp)

    y_hold = holding(t)
    y_cool = holding(th) * np.exp(-(t - th) / shape["tau_cool"])
    y = np.where(t < tp, y_rise, np.where(t < th, y_hold, y_cool))
    y += rng.normal(0.0, 0.002 * shape["peak"] + 0.3, y.shape)
    return y.astype("<f4")


def _blob(t32, y32):
    return np.column_stack((t32, y32)).astype("<f4").tobytes()


def _eo_windows(shape, xref_nominal):
    """X1, X2 of the max (from XReference1), vt and integral (absolute) EOs."""
    rel_peak = shape["delay"] + shape["rise"]
    peak_time = xref_nominal + rel_peak
    hold_end = peak_time + shape["hold_time"]
    return {
        "max": (max(0.1, np.floor((rel_peak - 0.5) * 10.0) / 10.0), np.ceil((rel_peak + 0.6) * 10.0) / 10.0),
        "vt": round(peak_time + 1.2, 1),
        "integral": (round(peak_time - 0.3, 1), round(hold_end - 0.5, 1)),
    }


def _eo_values(t64, y32, xref, windows):
    """Per cycle: max value, its time from XReference1, vt value, integral."""
    y64 = y32.astype(np.float64)
    lo = xref + windows["max"][0]
    hi = xref + windows["max"][1]
    inside = (t64[None, :] >= lo[:, None]) & (t64[None, :] <= hi[:, None])
    masked = np.where(inside, y64, -np.inf)
    idx = np.argmax(masked, axis=1)
    rows = np.arange(len(xref))
    ymax = y64[rows, idx]
    tmax = t64[idx] - xref
    vt = np.empty(len(xref))
    integral = np.empty(len(xref))
    a, b = windows["integral"]
    for i in range(len(xref)):
        p = PchipInterpolator(t64, y64[i])
        vt[i] = p(windows["vt"])
        integral[i] = p.integrate(a, b)
    return ymax, tmax, vt, integral


def _limits(values, good):
    """A band around the good cycles' values, wide enough that all of them pass."""
    ref = values[good] if good.any() else values
    lo, hi = ref.min(), ref.max()
    half = max(0.5 * (hi - lo), 0.04 * abs(np.median(ref)), 1.0)
    return float(np.floor(lo - half)), float(np.ceil(hi + half))


def _within(values, band):
    return ((values >= band[0]) & (values <= band[1])).astype(np.int64)


class _Rows:
    """The rows of every table, with the running identifiers."""

    def __init__(self):
        self.tables = {}

    def add(self, table, row):
        self.tables.setdefault(table, []).append(row)
        return len(self.tables[table])

    def count(self, table):
        return len(self.tables.get(table, ()))


def _plan(rng, orders, batches, cycles):
    """Orders on devices and batches on the time line, without their cycles' data."""
    devices = min(orders, len(DEVICES))
    device_clock = [int(rng.integers(0, 180)) * 1000 for _ in range(devices)]  # devices run side by side
    numbers = 240311 + np.cumsum(rng.integers(5, 60, orders))
    plan = []
    for o in range(orders):
        d = o % devices
        order = {
            "id": o + 1,
            "nr": "%s-%d" % (DEVICES[d][0], numbers[o]),
            "article": o % len(ARTICLES) + 1,
            "ruvo": d + 1,
            "xrange": float(rng.choice((10.0, 12.0))),
            "batches": [],
        }
        order["created"] = device_clock[d] - int(rng.integers(60, 180)) * 60_000
        for b in range(batches):
            start = device_clock[d] + int(rng.integers(60, 180)) * 1000
            offsets = start + _cycle_offsets(rng, cycles)
            order["batches"].append(
                {"nr": str(b + 1), "created": start - int(rng.integers(30, 90)) * 1000, "times": offsets}
            )
            device_clock[d] = int(offsets[-1]) // 1000 * 1000 + int(rng.integers(5, 20)) * 60_000
        device_clock[d] += int(rng.integers(20, 60)) * 60_000
        plan.append(order)
    return plan


def _number_batches_and_cycles(plan):
    """BatchIDs by creation time, CycleIDs by cycle time over all devices."""
    batches = [b for o in plan for b in o["batches"]]
    for batch_id, b in enumerate(sorted(batches, key=lambda b: b["created"]), start=1):
        b["id"] = batch_id
    stamps = [(int(t), b["id"], k) for b in batches for k, t in enumerate(b["times"])]
    stamps.sort()
    for b in batches:
        b["cycle_ids"] = np.zeros(len(b["times"]), dtype=np.int64)
    by_id = {b["id"]: b for b in batches}
    for cycle_id, (_, batch_id, k) in enumerate(stamps, start=1):
        by_id[batch_id]["cycle_ids"][k] = cycle_id


def _bad_cycles(rng, cycles, bad_fraction):
    """Peak factors per cycle: 1 for a normal cycle, low or high for a bad one."""
    factor = np.ones(cycles)
    count = 0
    if bad_fraction > 0 and cycles >= 2:
        count = min(cycles - 1, max(1, int(round(bad_fraction * cycles))))
    chosen = rng.choice(np.arange(1, cycles), size=count, replace=False) if count else []
    for k in chosen:  # cycle 1 stays good: it is the batch's reference
        factor[k] = rng.uniform(0.72, 0.8) if rng.random() < 0.5 else rng.uniform(1.18, 1.26)
    return factor


def _batch_data(rng, rows, order, batch, channels, samples, bad_fraction):
    """The channels, curves, EO definitions and results of one batch; returns its TotalResults."""
    cycles = len(batch["times"])
    xrange_s = order["xrange"]
    n = int(rng.integers(samples[0], samples[1] + 1))
    t32 = (np.arange(n) * (xrange_s / (n - 1))).astype("<f4")
    t64 = t32.astype(np.float64)
    xref_nominal = rng.uniform(0.25, 0.55)
    xref = np.round(np.clip(xref_nominal + rng.normal(0.0, 0.02, cycles), 0.2, 0.6), 3)
    factor = _bad_cycles(rng, cycles, bad_fraction)
    good = factor == 1.0
    total = np.ones(cycles, dtype=np.int64)
    per_channel = []
    for c in range(channels):
        channel_nr = c + 1
        shape = _channel_shape(rng, c, xrange_s)
        rows.add("ChannelInfo", (None, batch["id"], channel_nr, "Cavity %d" % channel_nr, shape["range"], "bar"))
        y32 = _curves(rng, t64, shape, xref, factor)
        windows = _eo_windows(shape, xref_nominal)
        ymax, tmax, vt, integral = _eo_values(t64, y32, xref, windows)
        bands = {"max": _limits(ymax, good), "vt": _limits(vt, good), "integral": _limits(integral, good)}
        (mx1, mx2), vx, (ix1, ix2) = windows["max"], windows["vt"], windows["integral"]
        ht_level = float(round(0.5 * shape["peak"], -1))
        for row in (
            (ID_MAX, EO_MAX, mx1, mx2, *bands["max"], 0.0, 0.0),
            (ID_VT, EO_VT, vx, vx, *bands["vt"], 0.0, 0.0),
            (ID_INTEGRAL, EO_INTEGRAL, ix1, ix2, 0.0, 0.0, *bands["integral"]),
            (ID_HT, EO_HT, 0.0, xrange_s, ht_level, 0.0, 0.0, 0.0),
        ):
            rows.add("ProcessDataStatic", (None, batch["id"], channel_nr, *map(float, row)))
        results = {
            ID_MAX: (_within(ymax, bands["max"]), (ymax, tmax)),
            ID_VT: (_within(vt, bands["vt"]), (vt,)),
            ID_INTEGRAL: (_within(integral, bands["integral"]), (integral,)),
        }
        for result, _ in results.values():
            total &= result
        per_channel.append((channel_nr, t32, y32, results))
    return xref, total, per_channel


def _cycle_rows(rows, batch, cavities, xref, total, per_channel, cycle_order):
    """CycleData rows of a batch; CurveData and EO rows go into cycle_order by CycleID."""
    for k, cycle_id in enumerate(batch["cycle_ids"]):
        ok = int(total[k])
        rows.add(
            "CycleData",
            (int(cycle_id), batch["id"], k + 1, _timestamp(batch["times"][k]), float(cavities * ok),
             float(cavities * (1 - ok)), ok),
        )
        cycle_order.append((int(cycle_id), batch["id"], k, xref[k], per_channel))


def _cycle_children(rows, cycle_order):
    """Curves, EO results and values in CycleID order, so their identifiers follow it."""
    for cycle_id, batch_id, k, xref, per_channel in sorted(cycle_order, key=lambda c: c[0]):
        for channel_nr, t32, y32, results in per_channel:
            rows.add("CurveData", (None, cycle_id, channel_nr, _blob(t32, y32[k])))
            for eo_id, (result, values) in results.items():
                eo_row = rows.add(
                    "ProcessData_EO", (None, cycle_id, batch_id, channel_nr, eo_id, int(result[k]), float(xref))
                )
                for value_nr, value in enumerate(values, start=1):
                    rows.add("ProcessValue", (None, eo_row, value_nr, float(value[k])))


def _build_rows(rng, plan, channels, samples, bad_fraction):
    rows = _Rows()
    for ruvo_id, device in enumerate(DEVICES, start=1):
        rows.add("Ruvo", (ruvo_id, *device))
    for article_id, article in enumerate(ARTICLES, start=1):
        rows.add("Article", (article_id, *article))
    for mold_id, mold in enumerate(MOLDS, start=1):
        rows.add("Mold", (mold_id, *mold))
    for order in plan:
        rows.add("ProductionOrder", (order["id"], order["nr"], order["article"], _timestamp(order["created"])))
    batches = sorted(((b, o) for o in plan for b in o["batches"]), key=lambda bo: bo[0]["id"])
    cycle_order = []
    for batch, order in batches:
        mold = order["article"]
        rows.add(
            "Batch",
            (batch["id"], order["id"], batch["nr"], order["ruvo"], mold, order["xrange"], "s",
             _timestamp(batch["created"])),
        )
        xref, total, per_channel = _batch_data(rng, rows, order, batch, channels, samples, bad_fraction)
        _cycle_rows(rows, batch, MOLDS[mold - 1][2], xref, total, per_channel, cycle_order)
        _status_rows(rows, batch, is_last=batch is order["batches"][-1] and order is plan[-1])
    rows.tables["CycleData"].sort(key=lambda r: r[0])
    _cycle_children(rows, cycle_order)
    return rows


def _status_rows(rows, batch, is_last):
    """created, started and (but for the very last batch, still running) finished."""
    times = (batch["created"], int(batch["times"][0]) - 2000, int(batch["times"][-1]) + 5000)
    for (status_id, name), ms in list(zip(STATUSES, times))[: 2 if is_last else 3]:
        rows.add("BatchStatusHistory", (None, batch["id"], status_id, name, _timestamp(ms), "RuVo"))


COLUMNS = {
    "Ruvo": 4, "Article": 3, "Mold": 4, "ProductionOrder": 4, "Batch": 8, "BatchStatusHistory": 6,
    "ChannelInfo": 6, "CycleData": 7, "CurveData": 4, "ProcessDataStatic": 11, "ProcessData_EO": 7,
    "ProcessValue": 4,
}


def _write(path, rows):
    if os.path.exists(path):
        os.remove(path)
    with open(SCHEMA, encoding="utf-8") as f:
        ddl = f.read()
    con = sqlite3.connect(path)
    try:
        con.executescript(ddl)
        with con:
            for table, width in COLUMNS.items():
                marks = ",".join("?" * width)
                con.executemany("INSERT INTO %s VALUES (%s)" % (table, marks), rows.tables.get(table, ()))
    finally:
        con.close()


def generate(path, *, orders=2, batches=2, cycles=12, channels=2, seed=1, samples=(1000, 3000), bad_fraction=0.15):
    """Write a new monitoring database at path (replacing a file there); return a summary.

    batches is per order, cycles and channels per batch; samples the (lowest,
    highest) number of samples per curve (one number per batch); bad_fraction
    the share of bad cycles per batch (cycle 1 is always good).
    """
    for name, value in (("orders", orders), ("batches", batches), ("cycles", cycles), ("channels", channels)):
        if int(value) < 1:
            raise ValueError("%s must be at least 1, not %r" % (name, value))
    lo, hi = (int(s) for s in samples)
    if not 2 <= lo <= hi:
        raise ValueError("samples must be (lowest, highest) with 2 <= lowest <= highest, not %r" % (samples,))
    if not 0.0 <= bad_fraction < 1.0:
        raise ValueError("bad_fraction must lie in [0, 1), not %r" % (bad_fraction,))
    rng = np.random.default_rng(seed)
    plan = _plan(rng, int(orders), int(batches), int(cycles))
    _number_batches_and_cycles(plan)
    rows = _build_rows(rng, plan, int(channels), (lo, hi), float(bad_fraction))
    _write(os.fspath(path), rows)
    bad = sum(1 for r in rows.tables["CycleData"] if r[6] == 0)
    return {
        "path": os.fspath(path),
        "order_nrs": [o["nr"] for o in plan],
        "batch_ids": {o["nr"]: [b["id"] for b in o["batches"]] for o in plan},
        "batch_nrs": [str(b + 1) for b in range(int(batches))],
        "channel_nrs": list(range(1, int(channels) + 1)),
        "devices": {o["nr"]: DEVICES[o["ruvo"] - 1][0] for o in plan},
        "counts": {
            "orders": len(plan),
            "batches": rows.count("Batch"),
            "cycles": rows.count("CycleData"),
            "bad_cycles": bad,
            "curves": rows.count("CurveData"),
            "eo_results": rows.count("ProcessData_EO"),
        },
    }


def main(argv=None):
    parser = argparse.ArgumentParser(description="Write an embedded monitoring database (SQLite).")
    parser.add_argument("out", help="the SQLite file to write (replaced when it exists)")
    parser.add_argument("--orders", type=int, default=2, help="production orders (default 2)")
    parser.add_argument("--batches", type=int, default=2, help="batches per order (default 2)")
    parser.add_argument("--cycles", type=int, default=12, help="cycles per batch (default 12)")
    parser.add_argument("--channels", type=int, default=2, help="channels per batch (default 2)")
    parser.add_argument("--seed", type=int, default=1, help="random seed (default 1)")
    args = parser.parse_args(argv)
    summary = generate(
        args.out, orders=args.orders, batches=args.batches, cycles=args.cycles, channels=args.channels, seed=args.seed
    )
    counts = summary["counts"]
    print(
        "%s: %d orders (%s), %d batches, %d cycles (%d bad), %d curves"
        % (summary["path"], counts["orders"], ", ".join(summary["order_nrs"]), counts["batches"], counts["cycles"],
           counts["bad_cycles"], counts["curves"])
    )


if __name__ == "__main__":
    main()
