"""Curve-page speed and memory: pdf_draw against a plain matplotlib script.

On one generated batch of 1 000 cycles, writes 200 pages of its channel 1 with
RuvoCurve.pdf_draw (EO overlays and key points on), and 200 pages of the same elements drawn
by a plain script that reads the same values with plain sqlite3 statements into one PdfPages.
Prints pages per second of each and their ratio (target: the module within 1.1 times the
script), then the process's resident memory after 200 and after 1 000 module pages, which must
not grow with the page count. Run with `bash run.sh bench`.
"""
import os
import sqlite3
import sys
import time
import warnings

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(ROOT, os.environ.get("ZELORV_BUILD", "build"), "python"),
                os.path.join(ROOT, "tools")]
from bench_navigation import path_of, prepare  # noqa: E402

# A 1 000-cycle batch and a home folder whose trivane.ini names it, before zelorv is imported.
DB = path_of(prepare(1000)[0])
WORK = os.path.dirname(DB)

import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.backends.backend_pdf import PdfPages  # noqa: E402
from matplotlib.lines import Line2D  # noqa: E402
from scipy import interpolate  # noqa: E402
from skimage import measure  # noqa: E402

import zelorv  # noqa: E402

# The title's TAB has no glyph in any font; the module keeps that warning to itself, the plain
# script's pages are silenced here.
warnings.filterwarnings("ignore", message="Glyph 9 ", category=UserWarning)
PAGES, LONG_RUN = 200, 1000


def resident_mib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def module_pages(batch, cycle_nrs, folder):
    for n in cycle_nrs:
        batch.cycle(n).curve(1).pdf_draw(folder, "bench", keypoint=True)


def fetch(cur, sql, *params):
    return cur.execute(sql, params).fetchall()


def plain_page(cur, cycle_id, pdf):
    """One page of cycle_id on channel 1, read and drawn with nothing but the libraries."""
    (batch_id, nr, time_s, good, bad, total, xmax, xunit, ruvo), = fetch(
        cur, "SELECT CycleData.BatchID, CycleNr, Time, GoodParts, BadParts, TotalResult, XRange,"
        " XUnit, RuvoID FROM CycleData JOIN Batch ON Batch.BatchID = CycleData.BatchID"
        " WHERE CycleID = ?", cycle_id)
    (order_nr, batch_nr), = fetch(cur, "SELECT OrderNr, BatchNr FROM Batch JOIN ProductionOrder ON"
                                  " ProductionOrder.ProductionOrderID = Batch.ProductionOrderID"
                                  " WHERE BatchID = ?", batch_id)
    (ymax, yunit), = fetch(cur, "SELECT Range, Unit FROM ChannelInfo WHERE BatchID = ? AND"
                           " ChannelNr = 1", batch_id)
    (blob,), = fetch(cur, "SELECT CurveDataValues FROM CurveData WHERE CycleID = ? AND"
                     " ChannelNr = 1", cycle_id)
    times = fetch(cur, "SELECT Time FROM CycleData JOIN Batch ON Batch.BatchID = CycleData.BatchID"
                  " WHERE RuvoID = ? AND CycleID <= ? ORDER BY CycleID DESC LIMIT 2", ruvo, cycle_id)
    defs = {kind: (eo_id, x1, x2, y1, y2, l1, l2) for eo_id, kind, x1, x2, y1, y2, l1, l2 in reversed(
        fetch(cur, "SELECT EO_Rtth_Id, EO_Rtth_Type, X1, X2, Y1, Y2, Limit1, Limit2 FROM"
              " ProcessDataStatic WHERE BatchID = ? AND ChannelNr = 1", batch_id))}
    results = {eo_id: (pid, xref) for pid, eo_id, xref in fetch(
        cur, "SELECT ProcessData_EO_ID, EOId, XReference1 FROM ProcessData_EO WHERE CycleID = ?"
        " AND ChannelNr = 1", cycle_id)}
    integral_id = defs[18][0]
    (value,), = fetch(cur, "SELECT Value FROM ProcessValue WHERE ProcessData_EO_ID = ? LIMIT 1",
                      results[integral_id][0])
    xy = np.frombuffer(blob, dtype="<f4").reshape(-1, 2)
    px, py = xy[:, 0], xy[:, 1]
    top = int(np.argmax(py))
    peak, peaktime = py[top], px[top]
    first, last = (np.datetime64(t[0]) for t in (times[0], times[-1]))
    seconds = (first - last) / np.timedelta64(1, "s")

    ax = plt.gca()
    ax.set_xlim(0, xmax)
    ax.set_ylim(0, ymax)
    ax.set_xlabel("Time(%s)" % xunit)
    ax.set_ylabel("Pessure(%s)" % yunit)
    ax.set_title("Cycle: %s,  Cycle Time: %s\t%s %d" % (nr, time_s, "OK" if total == 1 else "NG", 1))
    ax.text(0.01 * xmax, 0.95 * ymax, "Production Order: %s, Batch: %s" % (order_nr, batch_nr))
    ax.text(0.01 * xmax, 0.9 * ymax, "GoodParts: %s, BadParts: %s, Time interval: %s"
            % (good, bad, seconds))
    ax.scatter(peaktime, peak, color="C0")
    ax.plot(px, py, "-", color="C0", label="Ch1 %.2f %.2f" % (peaktime, peak))
    ax.legend(loc=1, prop={"size": 8})

    eo_id, x1, x2, y1, y2, _, _ = defs[12]
    x0 = results[eo_id][1]
    x1, x2 = x1 + x0, x2 + x0
    for line in ([x1, x2], [y1, y1], "blue", "-"), ([x1, x2], [y2, y2], "red", "-"), \
            ([x1, x1], [y1, y2], "gray", "--"), ([x2, x2], [y1, y2], "gray", "--"):
        ax.add_line(Line2D(line[0], line[1], color=line[2], linestyle=line[3], linewidth=1))
    ax.text((x1 + x2) / 2, y1 + 5, str(y1))
    ax.text((x1 + x2) / 2, y2 + 5, str(y2))
    ax.text(x1 + xmax / 200, (y1 + y2) / 2, str(round(x1, 2)))
    ax.text(x2 + xmax / 200, (y1 + y2) / 2, str(round(x2, 2)))

    level = defs[1002][3]
    ax.add_line(Line2D([0, xmax], [level, level], color="gray", linestyle="--", linewidth=1))

    _, x, _, y1, y2, _, _ = defs[1]
    ax.add_line(Line2D([x, x], [y1, y2], color="#03B566", linewidth=1))
    ax.text(x, y1, str(y1))
    ax.text(x, y2, str(y2))
    vt = interpolate.pchip(px.astype(float), py.astype(float))(x).item()
    ax.text(0.01 * xmax, 0.8 * ymax, "Vt: %.2f, (%.2f, %.2f) in %.2f" % (vt, y1, y2, x))

    _, x1, x2, _, _, l1, l2 = defs[18]
    ax.text(0.01 * xmax, 0.85 * ymax, "Integral: %.2f, (%.2f, %.2f) in (%.2f, %.2f)"
            % (value, l1, l2, x1, x2))

    kept = measure.approximate_polygon(np.column_stack((px, py)), tolerance=0.5)
    plt.plot(px, py, "-")
    plt.plot(kept[:, 0], kept[:, 1], "o")
    pdf.savefig()
    plt.clf()


def plain_pages(cycle_ids, path):
    con = sqlite3.connect(DB)
    cur = con.cursor()
    with PdfPages(path) as pdf:
        for cycle_id in cycle_ids:
            plain_page(cur, cycle_id, pdf)
    con.close()


def through_read_sql():
    """The module as a plain pandas.read_sql loop runs it: every statement through read_sql."""
    import types

    import pandas as pd

    shim = types.ModuleType("pandas")
    shim.__dict__.update(pd.__dict__)
    shim.read_sql = lambda sql, con, params=None: pd.read_sql(sql, con, params=params)
    return shim


def timed(fn, *args):
    start = time.perf_counter()
    fn(*args)
    return time.perf_counter() - start


def main():
    store = zelorv.OrvStore()
    batch = store(store.getordernrs()[0], "1")
    cycle_nrs = [int(n) for n in batch.getcyclenrs()]
    cycle_ids = [batch.cycle(n).getcycleid() for n in cycle_nrs]
    folder = os.path.join(WORK, "out")
    # Both sides once before timing: font caches and first imports are nobody's page time.
    module_pages(batch, cycle_nrs[:3], folder)
    plain_pages(cycle_ids[:3], os.path.join(WORK, "warm.pdf"))
    zelorv.RuvoCurve.save_pdf()

    statements = []
    store.con.set_trace_callback(statements.append)
    ours = timed(module_pages, batch, cycle_nrs[:PAGES], folder)
    store.con.set_trace_callback(None)
    zelorv.RuvoCurve.save_pdf()
    plain = timed(plain_pages, cycle_ids[:PAGES], os.path.join(WORK, "plain.pdf"))
    saved, zelorv.pd = zelorv.pd, through_read_sql()
    try:
        read_sql = timed(module_pages, batch, cycle_nrs[:PAGES], folder)
    finally:
        zelorv.pd = saved
    zelorv.RuvoCurve.save_pdf()
    print("%d pages of one batch, overlays and key points on" % PAGES)
    print("%-22s %10s" % ("", "pages/s"))
    print("%-22s %10.2f" % ("pdf_draw", PAGES / ours))
    print("%-22s %10.2f" % ("pdf_draw with read_sql", PAGES / read_sql))
    print("%-22s %10.2f" % ("plain sqlite3 script", PAGES / plain))
    print("time ratio %.3f (module / script; target at most 1.1), %.3f (module / module with"
          " read_sql)" % (ours / plain, ours / read_sql))
    print("statements per page: %.1f (module, handles included), 9 (script)"
          % (len(statements) / PAGES))

    # One open document from the first page to the last, as a batch run has it.
    module_pages(batch, cycle_nrs[:PAGES], folder)
    after_first = resident_mib()
    module_pages(batch, cycle_nrs[PAGES:LONG_RUN], folder)
    after_all = resident_mib()
    zelorv.RuvoCurve.save_pdf()
    print("resident memory: %.1f MiB after %d pages, %.1f MiB after %d pages"
          % (after_first, PAGES, after_all, LONG_RUN))


if __name__ == "__main__":
    main()
