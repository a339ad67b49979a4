"""Test set-up: a generated monitoring database and a home folder whose trivane.ini points at it.

The import of zelorv connects to the configured database, so all of this is in place before any
test module imports zelorv.
"""
import os
import re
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
        path = tmp_path / name
        con = sqlite3.connect(path)
        with open(SCHEMA) as f:
            con.executescript(f.read())
        con.executescript(script)
        con.commit()
        con.close()
        return "sqlite:%s" % path

    return make
