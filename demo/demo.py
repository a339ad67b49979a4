"""The demo: a generated monitoring database, a trivane.ini of the demo's own, and a walk
through what zelorv does with it.

Run through `bash run.sh demo`; everything it writes stays under demo/ (home/, out/ and the
database file), never in the user's real home folder.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
HOME = os.path.join(HERE, "home")
DB = os.path.join(HERE, "monitoring.sqlite")
OUT = os.path.join(HERE, "out")

sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tools"))
import zelorv_font  # noqa: E402
import zelorv_gen  # noqa: E402


def prepare():
    zelorv_gen.generate(DB, orders=2, batches=2, cycles=60, channels=2, seed=3)
    os.makedirs(os.path.join(HOME, "trivane"), exist_ok=True)
    with open(os.path.join(HOME, "trivane", "trivane.ini"), "w") as f:
        f.write("[DEFAULT]\nhost = sqlite:%s\n" % DB)
    # The import of zelorv reads trivane.ini from the home folder and connects at once.
    os.environ["HOME"] = HOME
    os.environ["USERPROFILE"] = HOME
    os.environ.setdefault("MPLBACKEND", "Agg")
    zelorv_font.install()
    os.makedirs(OUT, exist_ok=True)
    os.chdir(OUT)


def walk(zelorv, store):
    orders = zelorv.OrvStore.getordernrs()
    print("orders:", ", ".join(orders))
    order = store(orders[0])
    print("order %s: batches %s" % (order.order_nr, ", ".join(order.getbatchnrs())))
    batch = order.batch("1")
    cycle = batch.cycle(2)
    curve = cycle.firstcurve()
    print("batch %s: %d cycles, channels %s, time axis %s" % (
        batch.batch_nr, len(batch.getcyclenrs()), list(batch.getchannelnrs()), batch.getxrange()))
    print("cycle %d of batch %s, channel %d: %d samples, good=%s, %.1f s after the previous"
          " cycle" % (curve.cycle_nr, curve.batch_nr, curve.channel_nr, len(curve.getdata()),
                      curve.gettotalresult() == 1, curve.getseconds()))
    print("the first ten samples:")
    curve.printpoints(curve.getdata().head(10), precision=2)
    return batch, curve


def analyse(curve, times):
    t0, t1, t2 = times
    curve.setcursorx(t0)
    curve.setintervalx(t1, t2)
    peak = curve.getpeak()
    print("peak %.1f bar at %.3f s; %.1f bar at %.2f s; integral %.1f bar*s over %.2f-%.2f s"
          % (peak.Y, peak.X, curve.getvt().Vt, t0, curve.getintegral().Integral, t1, t2))
    level = round(float(peak.Y) / 2)
    # The interpolant's end pieces extend past the samples; only crossings on the curve count.
    end = float(curve.getdata()["X"].iloc[-1])
    crossings = [t for t in curve.getrootsbyht(level) if 0 <= t <= end]
    print("%d bar is crossed at %s s" % (level, ", ".join("%.3f" % t for t in crossings)))
    print("%d key points at tolerance 5 bar" % len(curve.getkeypoints(5)))
    curve.save_reference(OUT)
    print("wrote the reference curve", os.path.join(OUT, curve.getjobname() + ".csv"))


def eo_limits(zelorv, batch):
    """The batch's per-cycle table on channel 1, and the limit-adjustment sheet filled with the EO
    limits the monitoring system stores for that channel."""
    table = batch.geteovalues(1)
    print("per-cycle table of %d cycles, columns %s" % (len(table), ", ".join(table.columns)))
    curve = batch.firstcycle().curve(1)
    eos, names = curve.geteos()
    for name, (lower, upper) in zip(names, eos):
        print("stored EO %s: %s .. %s" % (name, lower, upper))
    path = os.path.join(OUT, "limits.xlsx")
    zelorv.eowrite(path, curve.channel_nr, eos, names, curve.channel_nr)
    print("wrote", path)
    return table


def capability(zelorv, table):
    import matplotlib.pyplot as plt

    # The first cycle of a batch follows a set-up pause; the cycle intervals speak of the rest.
    table = table[table.CycleNr > 1]
    for feature in ("Ypeak", "Pchip", "CIntegral"):
        eo = zelorv.EO()(table[feature])
        print("%-9s limits %s .. %s, Cp %.2f, Cpk %.2f" % (feature, eo.ya, eo.yb, eo.getcp(),
                                                          eo.getcpk()))
    groups = zelorv.dbscan3(table)
    print("DBSCAN: %d of %d cycles in group A" % (len(groups), len(table)))
    eo = zelorv.EO()(table["Ypeak"])
    plt.figure(figsize=(11.7, 8.3))
    zelorv.draw_dbscan3(table, eo=eo)
    plt.savefig(os.path.join(OUT, "clusters.png"))
    plt.close()
    print("wrote", os.path.join(OUT, "clusters.png"))


def reports(zelorv, batch, times):
    """One report row per cycle of the batch on channel 1, saved into one workbook."""
    t0, t1, t2 = times
    cycle_nrs = batch.getcyclenrs()
    for cycle_nr in cycle_nrs:
        curve = batch.cycle(int(cycle_nr)).curve(1)
        curve.report(OUT, "demo", t1, t2, t0)
    zelorv.RuvoCurve.save_xlsx()
    print("wrote %d report rows to %s" % (len(cycle_nrs),
                                         os.path.join(OUT, "demo-%s.xlsx" % curve.getjobname())))


def documents(zelorv, batch):
    """The document of every cycle of the batch on channel 1, with the EO overlays, key points
    and the first good cycle as reference, and the document of its bad cycles alone."""
    import re

    curves = [batch.cycle(int(n)).curve(1) for n in batch.getcyclenrs()]
    reference = next(c.cycle_id for c in curves if c.gettotalresult() == 1)
    for curve in curves:
        curve.pdf_draw(OUT, "cycles", reference, keypoint=True)
        curve.pdf_drawng(OUT, "bad", reference, keypoint=True)
    zelorv.RuvoCurve.save()
    for job in ("cycles", "bad"):
        path = os.path.join(OUT, "%s-%s.pdf" % (job, curves[0].getjobname()))
        with open(path, "rb") as f:
            pages = len(re.findall(rb"/Type\s*/Page\b(?!s)", f.read()))
        print("wrote %d pages to %s" % (pages, path))


def main():
    prepare()
    import zelorv

    print("zelorv connected to", zelorv.OrvStore.host)
    store = zelorv.OrvStore()
    batch, curve = walk(zelorv, store)
    # The vt time and the integral window the monitoring system used on cycle 1 of the batch.
    times = batch.getcursorbyeo()
    analyse(curve, times)
    capability(zelorv, eo_limits(zelorv, batch))
    reports(zelorv, batch, times)
    documents(zelorv, batch)


if __name__ == "__main__":
    main()
