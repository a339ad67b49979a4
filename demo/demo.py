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
    summary = zelorv_gen.generate(DB, orders=2, batches=2, cycles=40, channels=2, seed=3)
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
    return summary


def main():
    summary = prepare()
    import zelorv

    print("zelorv connected to", zelorv.OrvStore.host)
    counts = zelorv.OrvStore.cur.execute(
        "select (select count(*) from ProductionOrder), (select count(*) from Batch),"
        " (select count(*) from CycleData), (select count(*) from CurveData)").fetchone()
    print("orders %d, batches %d, cycles %d, curves %d" % counts)
    print("order numbers:", ", ".join(summary["order_nrs"]))


if __name__ == "__main__":
    main()
