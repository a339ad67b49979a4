"""The production path: the module on the real SQL Server client (pymssql over FreeTDS) against
the wire-protocol stand-in on loopback, compared with the embedded host on the same file.

Every comparison runs the same operation once on a store whose connection (class-level and its
own) is the server's, once on a store of the embedded host, and asserts the same value of the same
type, tables cell by cell, errors by type and text.
"""
import datetime
import os
import struct
import subprocess
from collections import defaultdict
from itertools import count
import sys

import matplotlib.pyplot as plt
import pandas as pd
import pytest

import zelorv
from conftest import DB_PATH, browser_port_free, start_standin as started, write_db
from stored_results import STORED
from test_statements import operations, outcome, same

pymssql = pytest.importorskip("pymssql")


def store_on(host):
    """A store of `host` whose class-level connection (the one the listings use) is its own."""
    class Store(zelorv.OrvStore):
        pass

    store = Store(host)
    Store.con, Store.cur = store.con, store.cur
    return store


@pytest.fixture
def password(monkeypatch, standin_password):
    monkeypatch.setenv("ZELORV_DB_PASSWORD", standin_password)
    return standin_password


@pytest.fixture
def hosts(served, password):
    """(server store, embedded store) on the generated database."""
    return store_on(served.address), store_on("sqlite:" + served.db)


@pytest.fixture
def small_hosts(served_small, password):
    return store_on(served_small.address), store_on("sqlite:" + served_small.db)


def compare(hosts, fn, where, may_fail=False, as_served=lambda value: value):
    """The server's outcome of `fn` is the embedded host's, as the server would serve it."""
    server, embedded = hosts
    expected = outcome(lambda: fn(embedded))
    if not may_fail and isinstance(expected, tuple) and expected[:1] == ("raised",):
        raise AssertionError("%s failed on the embedded host: %r" % (where, expected))
    try:
        same(outcome(lambda: fn(server)), as_served(expected), where)
    except AssertionError as e:
        raise AssertionError("%s: %s" % (where, e)) from None


def without_host(information):
    """The information block less its host entry, the one value in which the two hosts differ."""
    del information["DEFAULT"]["host"]
    return information


def check_operations(hosts, numbers):
    for name, fn in operations(*numbers).items():
        if name == "information":
            compare(hosts, lambda s, fn=fn: without_host(fn(s)), name, may_fail=True)
        else:
            compare(hosts, fn, name, may_fail=True)


def test_the_connection_is_the_real_clients_and_the_log_never_shows_the_password(
        hosts, served, standin_password):
    server, _ = hosts
    assert type(server.con).__module__.startswith("pymssql")
    log = served.log()
    assert "zelorv_tds: login\n" in log and standin_password not in log


@pytest.mark.parametrize("cycle_nr, channel_nr", [(1, 1), (3, 2), (12, 1), (99, 1), (2, 9)])
@pytest.mark.parametrize("batch_nr", ["1", "2"])
def test_lookups_listings_handles_samples_and_stored_results(hosts, summary, batch_nr, cycle_nr,
                                                             channel_nr):
    check_operations(hosts, (summary["order_nrs"][0], batch_nr, cycle_nr, channel_nr))


@pytest.mark.parametrize("numbers", [("A-100", "3", 1, 1), ("A-100", "3", 1, 2),
                                     ("A-100", "3", 2, 1), ("A-100", "3", 2, 2),
                                     ("Z-000", "1", 1, 1)])
def test_hand_made_database(small_hosts, numbers):
    check_operations(small_hosts, numbers)


# The server keeps a date-time in whole 1/300 s, rounded to the nearest, and the client gives it
# back to the millisecond: each time the off-grid database stores, and the time the server gives.
OFF_GRID_TIMES = {
    "cycle 1": ("2026-03-01 06:00:00.001", "2026-03-01 06:00:00.000"),
    "cycle 2": ("2026-03-01 06:00:00.002", "2026-03-01 06:00:00.003"),
    "cycle 3": ("2026-03-01 06:00:00.005", "2026-03-01 06:00:00.007"),
    "cycle 4": ("2026-03-01 06:00:31.996", "2026-03-01 06:00:31.997"),
    "cycle 5": ("2026-03-01 06:00:59.999", "2026-03-01 06:01:00.000"),
    "cycle 6": ("2026-03-01 23:59:59.999", "2026-03-02 00:00:00.000"),
    "order": ("2026-02-28 12:00:00.009", "2026-02-28 12:00:00.010"),
    "batch": ("2026-02-28 23:59:59.998", "2026-02-28 23:59:59.997"),
    "created": ("2026-02-28 23:59:59.006", "2026-02-28 23:59:59.007"),
    "started": ("2026-03-01 06:00:00.000", "2026-03-01 06:00:00.000"),
    "finished": ("2026-03-02 00:00:00.013", "2026-03-02 00:00:00.013"),
}
# A text and a blob beyond the 8 000 bytes of a column of the server's inline kinds, so that their
# columns go as the max kinds, and beside each an empty value of the same column.
LONG_TEXT = "operator " * 500
LONG_SAMPLES = struct.pack("<2400f", *range(2400))

OFF_GRID = """
    INSERT INTO Ruvo VALUES (1, 'M9', 'S-9', NULL);
    INSERT INTO ProductionOrder VALUES (1, 'M9-260228', NULL, '{order}');
    INSERT INTO Batch VALUES (1, 1, '1', 1, NULL, 6.0, 's', '{batch}');
    INSERT INTO ChannelInfo VALUES (1, 1, 1, 'Cavity 1', 1000.0, 'bar');
    INSERT INTO BatchStatusHistory VALUES (1, 1, 1, 'created', '{created}', '{long_text}');
    INSERT INTO BatchStatusHistory VALUES (2, 1, 2, 'started', '{started}', '');
    INSERT INTO BatchStatusHistory VALUES (3, 1, 3, 'finished', '{finished}', NULL);
    {cycles}
    {curves}
""".format(cycles="\n".join("INSERT INTO CycleData VALUES (%d, 1, %d, '%s', 1, 0, 1);"
                             % (nr, nr, OFF_GRID_TIMES["cycle %d" % nr][0]) for nr in range(1, 7)),
           curves="\n".join("INSERT INTO CurveData VALUES (%d, %d, 1, X'%s');"
                             % (nr, nr, "" if nr == 2 else LONG_SAMPLES.hex())
                             for nr in range(1, 7)),
           long_text=LONG_TEXT,
           **{name: stored for name, (stored, _) in OFF_GRID_TIMES.items()})


@pytest.fixture(scope="module")
def served_off_grid(standin_password, tmp_path_factory):
    """The off-grid database served on a loopback address of its own."""
    db = str(write_db(tmp_path_factory.mktemp("served-off-grid") / "off-grid.sqlite", OFF_GRID))
    standin = started(db, "127.0.0.6", standin_password)
    yield standin
    standin.stop()


@pytest.fixture
def off_grid_hosts(served_off_grid, password):
    return store_on(served_off_grid.address), store_on("sqlite:" + served_off_grid.db)


KEPT_TIMES = {datetime.datetime.fromisoformat(stored): datetime.datetime.fromisoformat(kept)
              for stored, kept in OFF_GRID_TIMES.values()}


def as_the_server_keeps(value):
    """`value` (a table, a row, rows, a time) with each stored time as the server gives it back; a
    time the table of them lacks fails."""
    if isinstance(value, pd.DataFrame):
        return value.apply(as_the_server_keeps)
    if isinstance(value, pd.Series):
        return value.map(as_the_server_keeps)
    if isinstance(value, list):
        return [as_the_server_keeps(v) for v in value]
    if isinstance(value, tuple):
        return tuple(as_the_server_keeps(v) for v in value)
    if isinstance(value, pd.Timestamp):
        return pd.Timestamp(KEPT_TIMES[value.to_pydatetime()])
    if isinstance(value, datetime.datetime):
        return KEPT_TIMES[value]
    return value


def rows_read(statement):
    """An operation that reads `statement` on a cursor of its own of the store's connection."""
    def read(store):
        cursor = store.con.cursor()
        cursor.execute(statement)
        return cursor.fetchall()

    return read


OFF_GRID_READS = {
    "getbatchstatus": lambda s: s.getbatchstatus("M9-260228", "1"),
    "getcycledata": lambda s: [s.curve("M9-260228", "1", nr, 1).getcycledata()
                               for nr in range(1, 7)],
    **{table: rows_read("select * from " + table)
       for table in ("ProductionOrder", "Batch", "BatchStatusHistory", "CycleData", "CurveData")},
}


@pytest.mark.parametrize("name", OFF_GRID_READS)
def test_times_off_the_servers_tick_and_empty_values_of_the_max_kinds(off_grid_hosts, name):
    """What the real client reads equals the embedded host's values once each time is rounded to
    the server's 1/300 s, the empty text and the empty blob included."""
    compare(off_grid_hosts, OFF_GRID_READS[name], name, as_served=as_the_server_keeps)


def curve_analysis(curve):
    curve.setcursorbyeo()
    return {
        "peak": curve.getpeak(), "peak1": curve.getpeak1(), "vt": curve.getvt(),
        "integral": curve.getintegral(), "average": curve.getaverage(),
        "feature": curve.getfeature(), "feature1": curve.getfeature1(),
        "keypoints": curve.getkeypoints(), "roots": (curve.setcursory(300.0), list(curve.getroots())),
        "limits": curve.geteos(), "eomax": curve.geteomax(),
    }


@pytest.mark.parametrize("batch_nr, cycle_nr, channel_nr", [("1", 1, 1), ("2", 7, 2)])
def test_curve_analysis_and_stored_limits(hosts, summary, batch_nr, cycle_nr, channel_nr):
    order_nr = summary["order_nrs"][0]
    compare(hosts, lambda s: curve_analysis(s.curve(order_nr, batch_nr, cycle_nr, channel_nr)),
            "curve analysis")


def test_feature_table_of_a_batch(hosts, summary):
    order_nr = summary["order_nrs"][0]
    compare(hosts, lambda s: s.batch(order_nr, "1").geteovalues(1), "geteovalues")
    compare(hosts, lambda s: s.batch(order_nr, "2").geteovalues(2, fields=["Ypeak", "Pchip"]),
            "geteovalues(2)")


class Recorder:
    def __init__(self):
        self.calls = []

    def __call__(self, *args):
        self.calls.append(args)


def test_report_rows(hosts, summary, monkeypatch, tmp_path):
    order_nr = summary["order_nrs"][0]

    def rows(store):
        recorder = Recorder()
        monkeypatch.setattr(zelorv.RuvoReport, "zel_report", recorder)
        for cycle_nr in (1, 2, 5):
            curve = store.curve(order_nr, "1", cycle_nr, 1)
            t0, t1, t2 = store.getcursorbyeo(order_nr, "1")
            curve.report(str(tmp_path), "job", t1, t2, t0)
        return [(os.path.basename(path), sheet, values, names)
                for path, sheet, values, names in recorder.calls]

    compare(hosts, rows, "report rows")


def drawn(figure):
    """What a page holds: every line's data and style, every text, the axes' limits."""
    page = []
    for ax in figure.axes:
        page.append(("limits", ax.get_xlim(), ax.get_ylim(), ax.get_title()))
        page += [("line", line.get_xydata().tolist(), line.get_color(), line.get_linestyle(),
                  line.get_label()) for line in ax.lines]
        page += [("text", t.get_position(), t.get_text()) for t in ax.texts]
        legend = ax.get_legend()
        if legend is not None:
            page.append(("legend", [t.get_text() for t in legend.get_texts()]))
    page += [("figure text", t.get_text()) for t in figure.texts]
    return page


def test_a_curve_page_draws_the_same(hosts, summary, monkeypatch):
    order_nr = summary["order_nrs"][0]
    reference = hosts[1].getcycleid(order_nr, "1", 2)

    def page(store):
        monkeypatch.setattr(zelorv.RuvoDraw, "zel_counts", defaultdict(count))
        plt.clf()
        store.curve(order_nr, "1", 3, 1).draw_all(int(reference), keypoint=True)
        try:
            return drawn(plt.gcf())
        finally:
            plt.clf()

    compare(hosts, page, "curve page")


def test_information_block_and_reference_file(hosts, summary, tmp_path):
    order_nr = summary["order_nrs"][0]

    def reference(store):
        folder = tmp_path / type(store.con).__module__.split(".")[0]
        curve = store.curve(order_nr, "2", 4, 2)
        curve.save_reference(str(folder), "job")
        (name,) = os.listdir(folder)
        return without_host(curve.get_information()), name, (folder / name).read_bytes()

    compare(hosts, reference, "reference file")


# --- Connecting --------------------------------------------------------------------------------

def test_the_import_connects_through_the_real_client(served, password, tmp_path):
    home = tmp_path / "home"
    (home / "trivane").mkdir(parents=True)
    (home / "trivane" / "trivane.ini").write_text("[DEFAULT]\nhost = %s\n" % served.address)
    env = dict(os.environ, HOME=str(home), USERPROFILE=str(home))
    code = ("import zelorv\n"
            "order_nr = zelorv.OrvStore.getordernrs()[0]\n"
            "curve = zelorv.OrvStore()(order_nr, '1').cycle(1).curve(1)\n"
            "print(type(zelorv.OrvStore.con).__module__, order_nr, repr(float(curve.getpeak().Y)))\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env,
                         timeout=120)
    assert out.returncode == 0, out.stderr
    module, order_nr, peak = out.stdout.split()
    embedded = store_on("sqlite:" + served.db)
    assert module.startswith("pymssql") and order_nr == embedded.getordernrs()[0]
    assert float(peak) == float(embedded(order_nr, "1").cycle(1).curve(1).getpeak().Y)


@pytest.mark.parametrize("password_given", ["wrong", ""])
def test_a_refused_login_fails_with_the_clients_error_and_never_shows_the_password(
        served, monkeypatch, password_given, capfd):
    monkeypatch.setenv("ZELORV_DB_PASSWORD", password_given + "-not-it")
    with pytest.raises(pymssql.OperationalError) as raised:
        zelorv.connect(served.address)
    assert raised.value.args[0][0] == 18456  # the server's "login failed"
    out, err = capfd.readouterr()
    assert "login refused" in served.log()
    for text in (str(raised.value), repr(raised.value.args), out, err, served.log()):
        assert password_given + "-not-it" not in text


def test_a_stand_in_that_is_not_running_fails_at_connect(password, standin_password):
    """No stand-in on this loopback address: the client's lookup of the instance goes unanswered
    and the client gives up with its own error (after about 16 s here)."""
    address = "127.0.0.3"
    reason = browser_port_free(address)
    if reason:
        pytest.skip(reason)
    with pytest.raises(pymssql.OperationalError) as raised:
        zelorv.connect(address)
    assert standin_password not in str(raised.value)


def test_a_refused_statement_raises_pandas_error_once_and_the_connection_stays_usable(
        small_hosts, password, tmp_path):
    db = str(write_db(tmp_path / "no-values.sqlite", STORED + "DROP TABLE ProcessValue;"))
    standin = started(db, "127.0.0.5", password)
    try:
        store = store_on(standin.address)
        curve = store.curve("A-100", "3", 1, 1)
        with pytest.raises(pd.io.sql.DatabaseError) as raised:
            curve.get_eo_vt()
        assert str(raised.value).startswith(
            "Execution failed on sql 'select * from  ProcessValue where ProcessData_EO_ID = ")
        assert "no such table: ProcessValue" in str(raised.value)
        assert isinstance(raised.value.__cause__, pymssql.Error)
        assert curve.getcurveid() == small_hosts[1].curve("A-100", "3", 1, 1).getcurveid()
    finally:
        log = standin.stop()
    assert log.count("statement refused") == 1


def test_the_client_never_falls_back_to_an_old_login(standin_password, tmp_path, monkeypatch):
    """A server that answers the instance lookup and then closes after the pre-login: the client
    must not try an older protocol, whose login carries the password in clear."""
    address = "127.0.0.4"
    monkeypatch.setenv("ZELORV_DB_PASSWORD", standin_password)
    standin = started(DB_PATH, address, standin_password, "--close-after-prelogin")
    try:
        with pytest.raises(pymssql.OperationalError):
            zelorv.connect(address)
    finally:
        log = standin.stop()
    assert "pre-login" in log and "old login" not in log
