"""Production-path benchmark: the walk of a 1 000-cycle batch and its feature table on the real SQL
Server client (pymssql over FreeTDS), against the wire-protocol stand-in on loopback.

Beside the module, a plain Python loop issues the same statements through pandas.read_sql on the
same pymssql connection (on this client read_sql takes its parameters as a mapping). The stand-in
needs UDP port 1434 for the instance lookup, so this runs as root.

    /usr/bin/python3 bench/bench_production.py [--cycles N] [--repeat R]
"""
import os
import re
import subprocess
import sys
import time
import warnings

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from bench_eo_values import FeatureLoop  # noqa: E402
from bench_navigation import arguments, path_of, prepare, traced, walk_module  # noqa: E402

import pandas as pd  # noqa: E402

ROOT = os.path.dirname(HERE)
PASSWORD_VARIABLE = "ZELORV_BENCH_PASSWORD"


class ServerLoop(FeatureLoop):
    """The module's statements through pandas.read_sql on the server's client: each "%s" becomes
    a named placeholder and the values a mapping, the form this client takes from pandas."""

    def read_sql(self, sql, params=None):
        # pandas warns at every call on a connection not of its own kind, as the module silences.
        with warnings.catch_warnings():
            warnings.filterwarnings("ignore", "pandas only supports", UserWarning)
            return self._read_sql(sql, params)

    def _read_sql(self, sql, params):
        if params is None:
            return pd.read_sql(sql, self.con)
        names = iter(range(len(params)))
        named = re.sub(r"%s", lambda _: "%%(p%d)s" % next(names), sql)
        return pd.read_sql(named, self.con, params={"p%d" % i: v for i, v in enumerate(params)})


def start_standin(db, password):
    env = dict(os.environ, **{PASSWORD_VARIABLE: password})
    process = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools", "zelorv_tds.py"), "--db", db,
                                "--password-env", PASSWORD_VARIABLE], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, env=env, text=True)
    if not process.stdout.readline().strip().isdigit():
        raise SystemExit("the stand-in did not start (it needs UDP port 1434 on 127.0.0.1)")
    return process


def statements_per_cycle(zelorv, host, fn, cycles):
    """The statements `fn` issues on the embedded host of the same file, by its trace callback."""
    store = zelorv.OrvStore(host)
    return len(traced(store.con, lambda: fn(store))[1]) / cycles


def best_in_turns(runs, repeat):
    best = [float("inf")] * len(runs)
    for _ in range(repeat):
        for i, run in enumerate(runs):
            start = time.perf_counter()
            run()
            best[i] = min(best[i], time.perf_counter() - start)
    return best


def main():
    args = arguments(__doc__)
    host, order_nr = prepare(args.cycles)
    password = "bench-" + os.urandom(4).hex()
    standin = start_standin(path_of(host), password)
    try:
        os.environ["ZELORV_DB_PASSWORD"] = password
        import zelorv

        store = zelorv.OrvStore("127.0.0.1")
        loop = ServerLoop(zelorv.connect("127.0.0.1"))
        batch = store.batch(order_nr, "1")
        # Both sides give the same answers before anything is timed.
        assert walk_module(store, order_nr) == loop.walk(order_nr)
        pd.testing.assert_frame_equal(batch.geteovalues(1), loop.table(order_nr, batch.batch_id, 1),
                                      check_exact=False, rtol=1e-9)
        walk_s, walk_loop_s, table_s, table_loop_s = best_in_turns([
            lambda: walk_module(store, order_nr),
            lambda: loop.walk(order_nr),
            lambda: batch.geteovalues(1),
            lambda: loop.table(order_nr, batch.batch_id, 1),
        ], args.repeat)
        walk_n = statements_per_cycle(zelorv, host, lambda s: walk_module(s, order_nr), args.cycles)
        table_n = statements_per_cycle(
            zelorv, host, lambda s: s.batch(order_nr, "1").geteovalues(1), args.cycles)
    finally:
        standin.terminate()
        standin.wait()
    print("through the stand-in, %d cycles, best of %d runs taken in turns:" % (args.cycles, args.repeat))
    for label, module_s, loop_s, n in (("walk", walk_s, walk_loop_s, walk_n),
                                       ("geteovalues", table_s, table_loop_s, table_n)):
        print("  %-12s module %7.3f s (%.2f ms a cycle), plain pandas.read_sql loop %7.3f s;"
              " loop / module %.2f; %.0f statements a cycle"
              % (label, module_s, module_s / args.cycles * 1e3, loop_s, loop_s / module_s, n))


if __name__ == "__main__":
    main()
