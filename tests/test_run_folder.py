"""A test run writes only into its own working folder, which is gone once the run ends, however it
ends, and only after the session's fixtures, which stop the stand-ins, are torn down.

Each case is a short pytest run in a subprocess, from a clone of its own (this conftest and the
pytest settings of the project, the generator and the schema, the built modules of this run) and
with a system temporary folder of its own, so that what the run leaves in either is all that it
leaves.
"""
import os
import shutil
import subprocess
import sys

import pytest

from conftest import BUILD, ROOT

RUN = '''
import os
import subprocess
import sys
import tempfile

import pytest
from hypothesis import given, settings, strategies as st

from conftest import WORK


def note(text):
    with open(os.environ["RUN_NOTES"], "a") as f:
        f.write(text + "\\n")


@pytest.fixture(scope="session")
def held_for_the_session():
    yield
    note("folder at teardown: %s" % os.path.isdir(WORK))


def test_a_per_test_folder(tmp_path):
    (tmp_path / "kept").write_text("")
    note("folder: " + WORK)
    note("per-test folder: %s" % tmp_path)


def test_temporary_files_of_the_test_and_of_a_subprocess():
    with tempfile.NamedTemporaryFile(delete=False) as f:
        note("temporary file: " + f.name)
    made = subprocess.run([sys.executable, "-c", "import tempfile; print(tempfile.mkstemp()[1])"],
                          capture_output=True, text=True, check=True)
    note("temporary file of a subprocess: " + made.stdout.strip())


def test_the_cache(request):
    if hasattr(request.config, "cache"):
        request.config.cache.set("zelorv/probe", 1)
        note("cache: %s" % request.config.cache.mkdir("probe"))


@settings(max_examples=20, deadline=None)
@given(st.text())
def test_a_property(text):
    assert text + "x" != text


def test_run(held_for_the_session):
    {ending}
'''


def clone(folder):
    """A clone as far as a test run reads it."""
    os.makedirs(os.path.join(folder, "tests"))
    for name in ("pyproject.toml", os.path.join("tests", "conftest.py")):
        shutil.copy(os.path.join(ROOT, name), os.path.join(folder, name))
    for name in ("tools", "schema"):
        shutil.copytree(os.path.join(ROOT, name), os.path.join(folder, name),
                        ignore=shutil.ignore_patterns("__pycache__"))


def listing(folder):
    return sorted(os.path.relpath(os.path.join(top, name), folder)
                  for top, dirs, files in os.walk(folder) for name in dirs + files)


# (pytest's arguments after -m pytest, how the one test ends, the run's return code): the user's
# plain run from the clone, run.sh's, and the sanitizer run's without the cache.
@pytest.mark.parametrize("args, ending, returncode", [
    ([], "pass", 0),
    (["-q", "tests"], "assert False", 1),
    (["-q", "tests"], "raise KeyboardInterrupt", 2),
    (["-q", "-p", "no:cacheprovider", "tests"], "pass", 0),
], ids=["plain", "fails", "interrupted", "no-cache"])
def test_a_run_leaves_nothing_in_the_clone_or_the_temporary_folder(tmp_path, args, ending,
                                                                   returncode):
    temp, notes, folder = tmp_path / "temp", tmp_path / "notes", str(tmp_path / "clone")
    temp.mkdir()
    clone(folder)
    with open(os.path.join(folder, "tests", "test_one.py"), "w") as f:
        f.write(RUN.format(ending=ending))
    before = listing(folder)
    # The interpreter's bytecode beside the sources is its own, not the run's.
    env = dict(os.environ, TMPDIR=str(temp), RUN_NOTES=str(notes), PYTHONDONTWRITEBYTECODE="1",
               ZELORV_BUILD=os.path.dirname(BUILD))
    for name in ("PYTHONPATH", "HYPOTHESIS_STORAGE_DIRECTORY"):
        env.pop(name, None)
    out = subprocess.run([sys.executable, "-m", "pytest", *args], cwd=folder, env=env,
                         capture_output=True, text=True, timeout=300)
    assert out.returncode == returncode, out.stdout + out.stderr
    seen = dict(line.split(": ", 1) for line in notes.read_text().splitlines())
    work = seen.pop("folder")
    assert os.path.dirname(work) == str(temp)
    assert seen.pop("folder at teardown") == "True"
    cached = ["cache"] if "no:cacheprovider" not in args else []
    assert sorted(seen) == cached + ["per-test folder", "temporary file",
                                     "temporary file of a subprocess"]
    assert [what for what, path in seen.items() if not path.startswith(work + os.sep)] == []
    assert os.listdir(temp) == []
    assert listing(folder) == before
