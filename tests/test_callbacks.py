"""Scripts' code that runs while the module is reading something and changes it: a clusterer, a
column name's comparison, a mapping key's hash, an array's attribute. The module must read what
it took before the call, or what is there after it, never memory the call has released.

Cases that would read released memory run in a fresh interpreter, so that a crash fails one test
rather than the run.
"""
import textwrap

import numpy as np
import pandas as pd
import pytest

import zelorv
from conftest import run_fresh

FEATURES = ["Ypeak", "Pchip", "CIntegral"]


def feature_table(n=8):
    """A small per-cycle table of the four columns the grouping works on."""
    rng = np.random.default_rng(5)
    return pd.DataFrame({"Seconds": rng.uniform(25, 40, n), "Ypeak": rng.normal(500, 8, n),
                         "Pchip": rng.normal(320, 6, n), "CIntegral": rng.normal(1500, 15, n)})


class ReusingClusterer:
    """A script's clusterer that writes every clustering into the label array it handed out
    before: only the first feature's clustering puts row 0 outside cluster 0."""

    def __init__(self, **settings):
        self.labels_ = None
        self.calls = 0

    def fit_predict(self, points):
        if self.labels_ is None:
            self.labels_ = np.zeros(len(points), np.int64)
        self.labels_[:] = 0
        if self.calls == 0:
            self.labels_[0] = -1
        self.calls += 1
        return self.labels_


@pytest.mark.parametrize("group", [
    lambda df: list(zelorv.cluster_dbscan3(df, "Ypeak")),
    lambda df: [0 if i in zelorv.dbscan3(df).index else -1 for i in df.index],
    lambda df: [0 if i in zelorv.dbscan_core(df).index else -1 for i in df.index],
], ids=["cluster_dbscan3", "dbscan3", "dbscan_core"])
def test_each_clustering_is_kept_as_it_was_returned(monkeypatch, group):
    # The later clusterings overwrite the array of the first; row 0 stays out of group A.
    monkeypatch.setattr(zelorv, "DBSCAN", ReusingClusterer)
    df = feature_table()
    assert group(df) == [-1] + [0] * (len(df) - 1)


FEATURES_EMPTIED = textwrap.dedent("""
    import numpy as np, pandas as pd
    import zelorv

    class Fields(list):
        # A column list whose slices are one list of the script's, which the clusterer empties.
        def __getitem__(self, key):
            return shared if isinstance(key, slice) else list.__getitem__(self, key)

    shared = ["".join(name) for name in (%(features)r)]

    class Emptying:
        def __init__(self, **settings):
            pass

        def fit_predict(self, points):
            shared.clear()
            return np.zeros(len(points), np.int64)

    zelorv.DBSCAN = Emptying
    rng = np.random.default_rng(5)
    df = pd.DataFrame({name: rng.normal(100, 5, 8) for name in ["Seconds"] + %(features)r})
    fields = Fields(["Seconds"] + %(features)r)
    print(list(zelorv.cluster_dbscan3(df, "Ypeak", fields=fields)))
""") % {"features": FEATURES}


def test_features_emptied_by_the_clusterer_are_all_clustered_as_taken():
    result = run_fresh(FEATURES_EMPTIED)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split("\n")[0] == str([0] * 8)


EO_TRIMMED = textwrap.dedent("""
    import numpy as np
    import zelorv

    class Trimming(np.ndarray):
        # Values whose dtype lookup drops all but the first ten of them.
        @property
        def dtype(self):
            if self.size > 10:
                self.resize(10, refcheck=False)
            return np.ndarray.dtype.__get__(self)

    values = np.ndarray.__new__(Trimming, 100000)
    values[:] = np.arange(100000.0)
    print(zelorv.EO()(values).getlimit())
""")


def test_eo_values_trimmed_while_read_give_the_limits_of_what_is_left():
    result = run_fresh(EO_TRIMMED)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == str(zelorv.EO()(np.arange(10.0)).getlimit())


INFORMATION_EMPTIED = textwrap.dedent("""
    import string
    import pandas as pd
    import zelorv

    class Key(str):
        # A field name whose hash empties the mapping it came in.
        def __hash__(self):
            if armed:
                block.clear()
            return str.__hash__(self)

    names = [f for _, f, _, _ in string.Formatter().parse(zelorv.reference_s) if f]
    armed = False
    block = {Key(name): "<%s>" % name.upper() for name in names}
    armed = True
    curve = object.__new__(zelorv.RuvoCurve)
    curve.get_information = lambda: {"DEFAULT": block}
    curve.getdata = lambda: pd.DataFrame({"X": [0.0, 1.0], "Y": [2.0, 3.0]})
    curve.getjobname = lambda: "job"
    text, name = curve.get_reference()
    print(all("<%s>" % n.upper() in text for n in names), name)
""")


def test_reference_header_is_filled_from_the_block_as_given_when_a_key_empties_it():
    result = run_fresh(INFORMATION_EMPTIED)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["True", "job"]


# A connection of the script's that hands out the embedded database's rows under column names of
# its own kind; comparing one of them makes a second curve, whose cycle row has other names.
NAMES_COMPARED = textwrap.dedent("""
    import zelorv

    CYCLE_ROW = "SELECT * FROM Batch JOIN CycleData"

    class Name(str):
        def __eq__(self, other):
            if state["armed"]:
                state["armed"] = False
                other_store.curve(*numbers)
            return str.__eq__(self, other)

        __hash__ = str.__hash__

    class Cursor:
        def __init__(self, cursor, suffix):
            self.cursor, self.suffix, self.cycle_row = cursor, suffix, False

        def execute(self, sql, *params):
            self.cycle_row = sql.startswith(CYCLE_ROW)
            self.cursor.execute(sql, *params)

        @property
        def description(self):
            suffix = self.suffix if self.cycle_row else ""
            return [(Name(d[0] + suffix),) + d[1:] for d in self.cursor.description]

        def fetchall(self):
            return self.cursor.fetchall()

        def close(self):
            self.cursor.close()

    class Connection:
        def __init__(self, con, suffix):
            self.con, self.suffix = con, suffix

        def cursor(self):
            return Cursor(self.con.cursor(), self.suffix)

        def rollback(self):
            self.con.rollback()

    def store(suffix):
        orv = zelorv.OrvStore()
        orv.con = Connection(orv.con, suffix)
        return orv

    state = {"armed": False}
    plain = zelorv.OrvStore()
    order_nr = plain.getordernrs().iloc[0]
    batch = plain.order(order_nr).batch(plain.order(order_nr).getbatchnrs()[0])
    numbers = (order_nr, batch.batch_nr, int(batch.getcyclenrs().iloc[0]), None)
    own_store, other_store = store(""), store("_2")
    labels = list(own_store.curve(*numbers).record.index)
    state["armed"] = True
    second = own_store.curve(*numbers)
    print(state["armed"], list(second.record.index) == labels, "CycleID" in labels)
""")


def test_a_cycle_row_keeps_its_own_labels_when_comparing_its_names_reads_another():
    result = run_fresh(NAMES_COMPARED)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["False", "True", "True"]
