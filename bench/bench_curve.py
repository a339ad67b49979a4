"""Curve analysis speed: native core against a SciPy interpolant built per call.

On one generated 2 000-sample cavity-pressure curve whose samples are held, times getvt,
getintegral and getfeature of RuvoCurve side by side with the same results computed the way a
plain script computes them (pchip(data.X, data.Y) built for every result), and prints the
ratios. Run with `bash run.sh bench`.
"""
import os
import sqlite3
import sys
import tempfile
import timeit

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(ROOT, os.environ.get("ZELORV_BUILD", "build"), "python"),
                os.path.join(ROOT, "tools")]
import zelorv_gen  # noqa: E402

WORK = tempfile.mkdtemp(prefix="zelorv-bench-")
DB = os.path.join(WORK, "monitoring.sqlite")
zelorv_gen.generate(DB, orders=1, batches=1, cycles=2, channels=1, samples=(2000, 2000))
os.makedirs(os.path.join(WORK, "trivane"))
with open(os.path.join(WORK, "trivane", "trivane.ini"), "w") as f:
    f.write("[DEFAULT]\nhost = sqlite:%s\n" % DB)
os.environ["HOME"] = os.environ["USERPROFILE"] = WORK
os.environ["MPLBACKEND"] = "Agg"

import pandas as pd  # noqa: E402
from scipy import interpolate  # noqa: E402

import zelorv  # noqa: E402


def held_curve():
    """A curve of the generated batch with its samples and EO times set, as a batch run has it."""
    con = sqlite3.connect(DB)
    blob, = con.execute("SELECT CurveDataValues FROM CurveData ORDER BY CurveDataID").fetchone()
    t0, = con.execute("SELECT X1 FROM ProcessDataStatic WHERE EO_Rtth_Type = 1").fetchone()
    t1, t2 = con.execute("SELECT X1, X2 FROM ProcessDataStatic WHERE EO_Rtth_Type = 18").fetchone()
    con.close()
    xy = np.frombuffer(blob, dtype="<f4").reshape(-1, 2)
    curve = object.__new__(zelorv.RuvoCurve)
    curve.data = pd.DataFrame({"X": xy[:, 0], "Y": xy[:, 1]})
    if not hasattr(zelorv.RuvoCurve, "getdata"):
        curve.getdata = lambda: curve.data
    curve.setcursorx(t0)
    curve.setintervalx(t1, t2)
    return curve


def scipy_vt(data, t0):
    return interpolate.pchip(data.X, data.Y)(t0).item(0)


def scipy_integral(data, t1, t2):
    return interpolate.pchip(data.X, data.Y).integrate(t1, t2)


def scipy_feature(data, t0, t1, t2):
    idx = data.Y.idxmax()
    fit = interpolate.pchip(data.X, data.Y)
    return data.Y[idx], fit(t0).item(0), fit.integrate(t1, t2)


def best_of(fn, number):
    """Fastest of several runs, in microseconds per call."""
    return min(timeit.repeat(fn, number=number, repeat=7)) / number * 1e6


def main():
    curve = held_curve()
    data = curve.data
    t0, (t1, t2) = curve.getcursorx(), curve.getintervalx()
    assert len(data) == 2000
    cases = [
        ("getvt", curve.getvt, lambda: scipy_vt(data, t0), 10),
        ("getintegral", curve.getintegral, lambda: scipy_integral(data, t1, t2), 10),
        ("getfeature", curve.getfeature, lambda: scipy_feature(data, t0, t1, t2), 8),
    ]
    print("2000-sample curve, samples held; microseconds per call, best of 7 runs")
    print("%-12s %10s %10s %8s %8s" % ("operation", "zelorv", "scipy", "ratio", "target"))
    for name, ours, theirs, target in cases:
        a, b = best_of(ours, 2000), best_of(theirs, 200)
        print("%-12s %10.1f %10.1f %7.1fx %7dx" % (name, a, b, b / a, target))


if __name__ == "__main__":
    main()
