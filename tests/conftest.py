"""Test set-up: a generated monitoring database and a home folder whose trivane.ini points at it.

The import of zelorv connects to the configured database, so all of this is in place before any
test module imports zelorv.

Everything the run writes goes into one folder of its own, removed when the run ends: temporary
files (of the tests, the module and their subprocesses), pytest's per-test folders and cache, and
the property tests' example database. A run leaves nothing in the clone or the system's
temporary folder.
"""
import atexit
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, os.environ.get("ZELORV_BUILD", "build"), "python")
sys.path[:0] = [BUILD, os.path.join(ROOT, "tools")]

import zelorv_font  # noqa: E402
import zelorv_gen  # noqa: E402

SCHEMA = os.path.join(ROOT, "schema", "monitoring.sql")
WORK = tempfile.mkdtemp(prefix="zelorv-tests-")
# The run's folder goes when the interpreter ends, passed, failed or interrupted: pytest has then
# torn down the session's fixtures, which stop the stand-ins, and the tests' subprocesses are done.
atexit.register(shutil.rmtree, WORK, ignore_errors=True)
# Temporary files of the tests, of the module (through tempfile) and of the tests' subprocesses.
TEMP = os.path.join(WORK, "temp")
os.mkdir(TEMP)
os.environ["TMPDIR"] = TEMP
tempfile.tempdir = TEMP
# Read when hypothesis first stores something, which is after this.
os.environ["HYPOTHESIS_STORAGE_DIRECTORY"] = os.path.join(WORK, "hypothesis")
HOME = os.path.join(WORK, "home")
DB_PATH = os.path.join(WORK, "monitoring.sqlite")
SUMMARY = zelorv_gen.generate(DB_PATH, orders=2, batches=2, cycles=12, channels=2, seed=7)


def write_home_config(home, host):
    """A trivane.ini in the trivane folder of `home` that names `host`."""
    os.makedirs(os.path.join(home, "trivane"), exist_ok=True)
    with open(os.path.join(home, "trivane", "trivane.ini"), "w") as f:
        f.write("[DEFAULT]\nhost = %s\n" % host)


write_home_config(HOME, "sqlite:" + DB_PATH)
os.environ["HOME"] = HOME
os.environ["USERPROFILE"] = HOME
os.environ["MPLBACKEND"] = "Agg"
zelorv_font.install()
# Subprocesses of the tests find the built modules and the generator.
os.environ["PYTHONPATH"] = os.pathsep.join(
    [BUILD, os.path.join(ROOT, "tools")] + [p for p in [os.environ.get("PYTHONPATH")] if p])


@pytest.hookimpl(tryfirst=True)
def pytest_configure(config):
    """pytest's per-test folders and its cache in the run's folder, unless the caller names
    others (--basetemp, a cache_dir setting). Before pytest's own configure reads them."""
    if config.option.basetemp is None:
        config.option.basetemp = os.path.join(WORK, "pytest")
    # Without the cache (-p no:cacheprovider) the setting is unknown, and pytest would warn.
    if config.pluginmanager.has_plugin("cacheprovider") and "cache_dir" not in config.inicfg:
        config.inicfg["cache_dir"] = os.path.join(WORK, "pytest-cache")


def first_order(summary):
    """The first order number the generator wrote."""
    return summary["order_nrs"][0]


def pdf_pages(path):
    """The number of pages of the PDF file at path."""
    with open(path, "rb") as f:
        return len(re.findall(rb"/Type\s*/Page\b(?!s)", f.read()))


def run_fresh(code, timeout=120):
    """Runs `code` in a fresh interpreter; a crash shows as its return code, not as a lost run."""
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=timeout)


def count_statements(con):
    """The statements run on an embedded connection from now on."""
    seen = []
    con.set_trace_callback(seen.append)
    return seen


@pytest.fixture(scope="session")
def db_path():
    return DB_PATH


@pytest.fixture(scope="session")
def summary():
    """What the generator wrote: order numbers, batch ids, channel numbers, counts."""
    return SUMMARY


@pytest.fixture
def db():
    """A plain sqlite3 connection to the generated database, to read what the module should see."""
    con = sqlite3.connect(DB_PATH)
    yield con
    con.close()


@pytest.fixture
def store():
    import zelorv

    return zelorv.OrvStore("sqlite:" + DB_PATH)


@pytest.fixture
def make_db(tmp_path):
    """make_db(script) -> host: a small database of our schema, filled by the SQL `script`.

    For cases the generated data does not show (row order, missing rows, odd blobs).
    """
    def make(script="", name="small.sqlite"):
        return "sqlite:%s" % write_db(tmp_path / name, script)

    return make


def write_db(path, script):
    """A database of our schema at `path`, filled by the SQL `script`; returns the path."""
    con = sqlite3.connect(path)
    with open(SCHEMA) as f:
        con.executescript(f.read())
    con.executescript(script)
    con.commit()
    con.close()
    return path


# --- The production path: the real SQL Server client against the wire-protocol stand-in -------

STANDIN = os.path.join(ROOT, "tools", "zelorv_tds.py")
STANDIN_PASSWORD_VARIABLE = "ZELORV_STANDIN_PASSWORD"


def tick_rounded_copy(source, target):
    """A copy of a monitoring database whose date-times are whole 10 ms, which the server's
    datetime (1/300 s) keeps exactly, so that both hosts read the same times."""
    con = sqlite3.connect(source)
    con.execute("VACUUM INTO ?", (target,))
    con.close()
    con = sqlite3.connect(target)
    for table, column in (("ProductionOrder", "GenerationTime"), ("Batch", "GenerationTime"),
                          ("CycleData", "Time"), ("BatchStatusHistory", "ChangeTime")):
        con.execute("UPDATE %s SET %s = substr(%s, 1, 22) || '0' WHERE length(%s) = 23"
                    % (table, column, column, column))
    con.commit()
    con.close()
    return target


class StandIn:
    """A running stand-in: its address, the database file it serves, and its log (a file, so
    that a long session never blocks it on a full pipe)."""

    def __init__(self, db, address, password, *options):
        self.db, self.address = db, address
        env = dict(os.environ, **{STANDIN_PASSWORD_VARIABLE: password})
        self.log_file = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen(
            [sys.executable, STANDIN, "--db", db, "--password-env", STANDIN_PASSWORD_VARIABLE,
             "--address", address, *options], stdout=subprocess.PIPE, stderr=self.log_file,
            text=True, env=env)
        line = self.process.stdout.readline()
        if not line.strip().isdigit():
            self.process.wait()
            raise RuntimeError(self.log().strip() or "the stand-in did not start")
        self.port = int(line)

    def log(self):
        """What it has written on standard error so far."""
        self.log_file.seek(0)
        return self.log_file.read()

    def stop(self):
        """Stops it and returns its log."""
        self.process.terminate()
        self.process.wait(timeout=30)
        self.process.stdout.close()
        return self.log()


def browser_port_free(address):
    """Whether the instance lookup's UDP port can be bound on `address`; the reason if not."""
    import socket

    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.bind((address, 1434))
        return None
    except OSError as e:
        return "UDP %s:1434 cannot be bound here (%s)" % (address, e)
    finally:
        s.close()


@pytest.fixture(scope="session")
def standin_password():
    """The login's password, known to the stand-ins and handed to the module as the deployment
    does, through ZELORV_DB_PASSWORD."""
    return "Orv-%s" % os.urandom(6).hex()


def start_standin(db, address, password, *options):
    """A stand-in serving `db` on `address`; the test skips where the instance lookup's port
    cannot be bound, and fails instead where ZELORV_REQUIRE_STANDIN is set (CI)."""
    reason = browser_port_free(address)
    if reason:
        if os.environ.get("ZELORV_REQUIRE_STANDIN"):
            pytest.fail(reason)
        pytest.skip(reason)
    return StandIn(db, address, password, *options)


@pytest.fixture(scope="session")
def served(standin_password, tmp_path_factory):
    """The tests' generated database (times on whole 10 ms) served on 127.0.0.1, beside the
    embedded host on the same file."""
    folder = tmp_path_factory.mktemp("served")
    db = tick_rounded_copy(DB_PATH, str(folder / "monitoring.sqlite"))
    standin = start_standin(db, "127.0.0.1", standin_password)
    yield standin
    standin.stop()


@pytest.fixture(scope="session")
def served_small(standin_password, tmp_path_factory):
    """A small hand-made database with stored results, served on a second loopback address (the
    instance lookup's port is taken on the first)."""
    from stored_results import STORED

    path = str(write_db(tmp_path_factory.mktemp("served-small") / "small.sqlite", STORED))
    standin = start_standin(path, "127.0.0.2", standin_password)
    yield standin
    standin.stop()
