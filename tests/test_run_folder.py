"""The test run's own working folder (the generated database, the home folder) is gone once the run
ends, however it ends, and only after the session's fixtures, which stop the stand-ins, are torn
down; pytest's own temporary folders stay as pytest keeps them.

Each case is a short pytest run in a subprocess on this conftest, with a temporary folder of its
own, so that what it leaves there is all that it leaves.
"""
import os
import subprocess
import sys

import pytest

from conftest import ROOT

RUN = '''
import os

import pytest

from conftest import WORK


def note(text):
    with open(os.environ["RUN_NOTES"], "a") as f:
        f.write(text + "\\n")


@pytest.fixture(scope="session")
def held_for_the_session():
    yield
    note("folder at teardown: %s" % os.path.isdir(WORK))


def test_run(held_for_the_session, tmp_path):
    (tmp_path / "kept").write_text("")
    note("folder: " + WORK)
    note("kept: %s" % (tmp_path / "kept"))
    {ending}
'''


@pytest.mark.parametrize("ending, returncode", [
    ("pass", 0),
    ("assert False", 1),
    ("raise KeyboardInterrupt", 2),
], ids=["passes", "fails", "interrupted"])
def test_the_run_folder_is_removed_when_the_run_ends(tmp_path, ending, returncode):
    temp, notes = tmp_path / "temp", tmp_path / "notes"
    temp.mkdir()
    (tmp_path / "test_one.py").write_text(RUN.format(ending=ending))
    env = dict(os.environ, TMPDIR=str(temp), RUN_NOTES=str(notes),
               PYTHONPATH=os.pathsep.join([os.path.join(ROOT, "tests"), os.environ["PYTHONPATH"]]))
    out = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
                          "-p", "conftest", "test_one.py"], cwd=tmp_path, env=env,
                         capture_output=True, text=True, timeout=120)
    assert out.returncode == returncode, out.stdout + out.stderr
    seen = dict(line.split(": ", 1) for line in notes.read_text().splitlines())
    assert os.path.dirname(seen["folder"]) == str(temp)
    assert seen["folder at teardown"] == "True"
    assert [name for name in os.listdir(temp) if name.startswith("zelorv-tests-")] == []
    assert os.path.isfile(seen["kept"]) and seen["kept"].startswith(str(temp))
