"""How every output reaches its file (PDF documents, report workbooks, the limit-adjustment sheet,
reference files): an earlier file stays as it was until the new one is complete, the complete one
is written as a plain write would write it, nothing of the module's own is left beside it, errors
name the file; and one file has one document or workbook, whatever names it."""
import errno
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import textwrap

import pytest

import exceltools
import output_kinds
import zelorv
from conftest import BUILD, DB_PATH, ROOT, first_order, pdf_pages
from output_kinds import KINDS
from test_exceltools import sheet_values

TESTS = os.path.dirname(os.path.abspath(__file__))
EARLIER = b"an earlier file\n"
kinds = pytest.mark.parametrize("kind", KINDS)
needs_root = pytest.mark.skipif(os.geteuid() != 0, reason="needs root (owners, mounts, users)")


@pytest.fixture(autouse=True)
def own_outputs(monkeypatch):
    """A document registry and a report writer of the test's own."""
    monkeypatch.setattr(zelorv.RuvoDraw, "zel_pdfs", {})
    monkeypatch.setattr(zelorv.RuvoReport, "zel_report", exceltools.excelwrite())


@pytest.fixture
def curve(store, summary):
    return store(first_order(summary), "1").cycle(1).curve(1)


def write_earlier(path):
    with open(path, "wb") as f:
        f.write(EARLIER)


def read(path):
    with open(path, "rb") as f:
        return f.read()


# --- What a plain write keeps -------------------------------------------------------------------

def keeps_mode_and_owner(folder, target):
    write_earlier(target)
    os.chmod(target, 0o640)
    owner = (1234, 2345) if os.geteuid() == 0 else (os.getuid(), os.getgid())
    os.chown(target, *owner)

    def check():
        status = os.stat(target)
        assert (stat.S_IMODE(status.st_mode), status.st_uid, status.st_gid) == (0o640, *owner)
        return [os.path.basename(target)]
    return check


def writes_every_hard_link(folder, target):
    write_earlier(target)
    other = os.path.join(folder, "other name")
    os.link(target, other)

    def check():
        assert read(other) == read(target) and os.stat(target).st_nlink == 2
        return sorted([os.path.basename(target), "other name"])
    return check


def writes_through_a_symlink(folder, target):
    real = os.path.join(folder, "real")
    write_earlier(real)
    os.symlink("real", target)

    def check():
        assert os.path.islink(target) and os.readlink(target) == "real"
        return sorted([os.path.basename(target), "real"])
    return check


def keeps_extended_attributes(folder, target):
    """An access list or a label is an extended attribute of the file's inode."""
    write_earlier(target)
    try:
        os.setxattr(target, "user.origin", b"kept")
    except (AttributeError, OSError) as e:
        pytest.skip("no extended attributes here: %s" % e)

    def check():
        assert os.getxattr(target, "user.origin") == b"kept"
        return [os.path.basename(target)]
    return check


def a_new_file_gets_the_umask_default(folder, target):
    os.umask(0o027)

    def check():
        assert stat.S_IMODE(os.stat(target).st_mode) == 0o640
        return [os.path.basename(target)]
    return check


@kinds
@pytest.mark.parametrize("case", [keeps_mode_and_owner, writes_every_hard_link,
                                  writes_through_a_symlink, keeps_extended_attributes,
                                  a_new_file_gets_the_umask_default])
def test_a_rewritten_file_keeps_what_a_plain_write_keeps(curve, tmp_path, kind, case):
    folder = str(tmp_path)
    target = output_kinds.target(kind, curve, folder)
    umask = os.umask(0o022)
    os.umask(umask)
    try:
        check = case(folder, target)
        output_kinds.write(kind, curve, folder)
    finally:
        os.umask(umask)
    names = check()
    assert output_kinds.looks_complete(kind, target)
    assert sorted(os.listdir(folder)) == names  # nothing of the module's own beside it


@kinds
def test_a_name_as_long_as_the_system_takes_is_written(curve, tmp_path, kind):
    tail = len("-%s.%s" % (curve.getjobname(), output_kinds.EXTENSIONS[kind]))
    job = "j" * (255 - tail)
    target = output_kinds.target(kind, curve, str(tmp_path), job)
    write_earlier(target)
    output_kinds.write(kind, curve, str(tmp_path), job)
    assert output_kinds.looks_complete(kind, target) and os.listdir(tmp_path) == [
        os.path.basename(target)]


# --- An output that does not complete ---------------------------------------------------------

PRELUDE = """
import json, os, sys
import zelorv_font
zelorv_font.install()
import exceltools, zelorv, output_kinds
curve = zelorv.OrvStore()({order!r}, "1").cycle(1).curve(1)
"""


def run_child(summary, code, *prefix, env=None, **values):
    """Runs `code` after the prelude (a curve of the configured database at hand) in a fresh
    interpreter, behind the command `prefix` (a namespace, another user)."""
    source = PRELUDE.format(order=first_order(summary)) + textwrap.dedent(code).format(**values)
    environment = dict(os.environ if env is None else env)
    environment["PYTHONPATH"] = os.pathsep.join([TESTS, environment.get("PYTHONPATH", "")])
    return subprocess.run([*prefix, sys.executable, "-c", source], capture_output=True, text=True,
                          timeout=300, env=environment)


@pytest.mark.parametrize("kind, stop", [(kind, "RuntimeError") for kind in KINDS] +
                         [("pdf", "KeyboardInterrupt"), ("report", "KeyboardInterrupt")])
def test_an_output_that_fails_or_is_interrupted_midway_leaves_the_earlier_file(
        summary, tmp_path, kind, stop):
    folder, scratch = tmp_path / "out", tmp_path / "scratch"
    folder.mkdir(), scratch.mkdir()
    code = """
        target = output_kinds.target({kind!r}, curve, {folder!r})
        with open(target, "wb") as f:
            f.write({earlier!r})
        if {stop!r} == "KeyboardInterrupt":
            output_kinds.start({kind!r}, curve, {folder!r})
            raise KeyboardInterrupt
        output_kinds.fail_midway({kind!r}, curve, {folder!r})
    """
    env = dict(os.environ, TMPDIR=str(scratch))
    done = run_child(summary, code, env=env, kind=kind, folder=str(folder), earlier=EARLIER,
                     stop=stop)
    # an uncaught interrupt ends the interpreter by the signal itself
    assert done.returncode == (-signal.SIGINT if stop == "KeyboardInterrupt" else 1), done.stderr
    (left,) = os.listdir(folder)
    assert read(folder / left) == EARLIER
    assert os.listdir(scratch) == []  # the pages of the document went with the process


@needs_root
def test_a_full_disk_leaves_every_earlier_file_and_names_it(summary, tmp_path):
    code = """
        import errno, subprocess
        small = {small!r}
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "none", small], check=True)
        targets = {{}}
        for kind in output_kinds.KINDS:
            targets[kind] = output_kinds.target(kind, curve, small)
            with open(targets[kind], "wb") as f:
                f.write({earlier!r})
        with open(os.path.join(small, "filler"), "wb", buffering=0) as f:
            try:
                while True:
                    f.write(b"x" * 4096)
            except OSError as e:
                assert e.errno == errno.ENOSPC
        listing = sorted(os.listdir(small))
        seen = {{}}
        for kind in output_kinds.KINDS:
            try:
                output_kinds.write(kind, curve, small)
                seen[kind] = "written"
            except Exception as e:
                cause = e if isinstance(e, OSError) else e.__cause__
                seen[kind] = [type(e).__name__, getattr(cause, "errno", None), str(e),
                              open(targets[kind], "rb").read() == {earlier!r},
                              sorted(os.listdir(small)) == listing]
        print(json.dumps(dict(seen=seen, targets=targets)))
    """
    small = tmp_path / "small"
    small.mkdir()
    done = run_child(summary, code, "unshare", "--mount", "--propagation", "private",
                     small=str(small), earlier=EARLIER)
    assert done.returncode == 0, done.stderr
    report = json.loads(done.stdout.splitlines()[-1])
    for kind in KINDS:
        name, number, message, kept, listing_kept = report["seen"][kind]
        expected = "FileCreateError" if kind in ("report", "sheet") else "OSError"
        assert (name, number, kept, listing_kept) == (expected, errno.ENOSPC, True, True), kind
        assert report["targets"][kind] in message and "zelorv" not in message.replace(
            report["targets"][kind], "")


@needs_root
def test_a_file_on_a_mount_point_is_written(summary, tmp_path):
    code = """
        import subprocess
        seen = {{}}
        for kind in output_kinds.KINDS:
            target = output_kinds.target(kind, curve, {folder!r})
            source = os.path.join({elsewhere!r}, kind)
            for path in (target, source):
                with open(path, "wb") as f:
                    f.write({earlier!r})
            subprocess.run(["mount", "--bind", source, target], check=True)
            output_kinds.write(kind, curve, {folder!r})
            seen[kind] = output_kinds.looks_complete(kind, source)
        print(json.dumps(seen))
    """
    folder, elsewhere = tmp_path / "out", tmp_path / "elsewhere"
    folder.mkdir(), elsewhere.mkdir()
    done = run_child(summary, code, "unshare", "--mount", "--propagation", "private",
                     folder=str(folder), elsewhere=str(elsewhere), earlier=EARLIER)
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout.splitlines()[-1]) == {kind: True for kind in KINDS}


# --- Another user's rights ----------------------------------------------------------------------

NOBODY = 65534


@pytest.fixture
def as_nobody(tmp_path):
    """A folder the user nobody can reach with what a script of theirs needs (the modules, the
    database, a home folder, a temporary folder), and the command that runs as them."""
    shared = tmp_path / "shared"
    for folder in [tmp_path, *tmp_path.parents]:
        if folder.stat().st_uid == os.geteuid():
            folder.chmod(folder.stat().st_mode | 0o011)
    for part in ("modules", "home/trivane", "tmp", "mpl"):
        (shared / part).mkdir(parents=True)
    for name in os.listdir(BUILD):
        if name.endswith(".so"):
            shutil.copy(os.path.join(BUILD, name), shared / "modules")
    for source in (os.path.join(ROOT, "tools", "zelorv_font.py"),
                   os.path.join(TESTS, "output_kinds.py"), DB_PATH):
        shutil.copy(source, shared / "modules")
    (shared / "home" / "trivane" / "trivane.ini").write_text(
        "[DEFAULT]\nhost = sqlite:%s\n" % (shared / "modules" / os.path.basename(DB_PATH)))
    for folder in [shared, *shared.rglob("*")]:
        folder.chmod(0o755 if folder.is_dir() else 0o644)
    for part in ("tmp", "mpl"):
        os.chown(shared / part, NOBODY, NOBODY)
    env = dict(os.environ, HOME=str(shared / "home"), TMPDIR=str(shared / "tmp"),
               MPLCONFIGDIR=str(shared / "mpl"), PYTHONPATH=str(shared / "modules"))
    command = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]
    return shared, command, env


@needs_root
def test_another_users_rights_are_those_of_a_plain_write(summary, curve, as_nobody):
    """A file its user may not write is refused, naming it; a file they may write in a folder
    they may not is written in place."""
    shared, command, env = as_nobody
    mine, theirs = shared / "mine", shared / "theirs"
    mine.mkdir(), theirs.mkdir()
    os.chown(mine, NOBODY, NOBODY)
    code = """
        seen = {{}}
        for kind in output_kinds.KINDS:
            refused = output_kinds.target(kind, curve, {mine!r})
            try:
                output_kinds.write(kind, curve, {mine!r})
                outcome = "written"
            except Exception as e:
                outcome = [type(e).__name__, str(e)]
            # the refused document and workbook stay held: start again without them
            zelorv.RuvoDraw.zel_pdfs.clear()
            zelorv.RuvoReport.zel_report = exceltools.excelwrite()
            output_kinds.write(kind, curve, {theirs!r})
            seen[kind] = dict(refused=outcome, target=refused, listing=os.listdir({mine!r}))
        print(json.dumps(seen))
    """
    for kind in KINDS:
        name = os.path.basename(output_kinds.target(kind, curve, str(mine)))
        for folder, owner, mode in ((mine, NOBODY, 0o444), (theirs, 0, 0o666)):
            write_earlier(folder / name)
            os.chown(folder / name, owner, owner)
            os.chmod(folder / name, mode)
    earlier_names = sorted(os.listdir(mine))
    done = run_child(summary, code, *command, env=env, mine=str(mine), theirs=str(theirs))
    assert done.returncode == 0, done.stderr
    seen = json.loads(done.stdout.splitlines()[-1])
    for kind in KINDS:
        error = "FileCreateError" if kind in ("report", "sheet") else "PermissionError"
        (name, message), target = seen[kind]["refused"], seen[kind]["target"]
        assert name == error and "Permission denied" in message and target in message, kind
        assert read(target) == EARLIER and sorted(seen[kind]["listing"]) == earlier_names
        written = theirs / os.path.basename(target)
        status = written.stat()
        assert (status.st_uid, stat.S_IMODE(status.st_mode)) == (0, 0o666), kind
        assert output_kinds.looks_complete(kind, written)
    assert len(os.listdir(theirs)) == len(KINDS)


# --- One file, one document or workbook ---------------------------------------------------------

def test_a_symlinked_or_hard_linked_file_name_reaches_the_one_document_and_workbook(
        curve, tmp_path):
    out, alias, other = (tmp_path / name for name in ("out", "alias", "other"))
    for folder in (out, alias, other):
        folder.mkdir()
    document = output_kinds.target("pdf", curve, str(out))
    name = os.path.basename(document)
    os.symlink(os.path.join("..", "out", name), alias / name)
    write_earlier(document)
    os.link(document, other / name)
    for folder in (out, alias, other):
        curve.pdf_draw(str(folder), "t")
    assert len(zelorv.RuvoDraw.zel_pdfs) == 1
    zelorv.RuvoDraw.save_pdf()
    assert pdf_pages(document) == 3 and read(other / name) == read(document)

    writer = exceltools.excelwrite()
    (alias / "r.xlsx").symlink_to(os.path.join("..", "out", "r.xlsx"))
    write_earlier(out / "r.xlsx")
    os.link(out / "r.xlsx", other / "r.xlsx")
    for n, folder in enumerate((out, alias, other)):
        writer(str(folder / "r.xlsx"), "S", [n], ["n"])
    assert repr(writer) == "<exceltools.ReportWriter: 1 workbooks, 1 sheets, 3 rows>"
    writer.save(1)
    assert sheet_values(str(out / "r.xlsx"), "S") == [["n"], [0], [1], [2]] and (alias / "r.xlsx").is_symlink()


def test_a_second_writer_of_a_file_is_refused_naming_it(tmp_path):
    first, second = exceltools.excelwrite(), exceltools.excelwrite()
    first(str(tmp_path / "r.xlsx"), "S", [1], ["n"])
    with pytest.raises(ValueError, match="r.xlsx.*another report writer"):
        second(str(tmp_path / "." / "r.xlsx"), "S", [2], ["n"])
    second(str(tmp_path / "other.xlsx"), "S", [2], ["n"])  # another file is free
    del first
    second(str(tmp_path / "r.xlsx"), "S", [3], ["n"])  # a writer gone holds nothing
    second.save(1)
    assert sheet_values(str(tmp_path / "r.xlsx"), "S") == [["n"], [3]]


def test_files_of_a_system_that_gives_no_file_number_stay_apart(curve, tmp_path, monkeypatch):
    """Some network drives report file number 0 for every file and folder."""
    real_stat = os.stat

    def numberless(path, *args, **kwargs):
        status = real_stat(path, *args, **kwargs)
        return os.stat_result((status.st_mode, 0) + tuple(status)[2:])

    monkeypatch.setattr(os, "stat", numberless)
    x, y = tmp_path / "x", tmp_path / "y"
    x.mkdir(), y.mkdir()
    writer = exceltools.excelwrite()
    for n, folder in enumerate((x, y)):
        writer(str(folder / "r.xlsx"), "S", [n], ["n"])
        curve.pdf_draw(str(folder))
    assert curve.getpdfhandle(str(x)) is not curve.getpdfhandle(str(y))
    writer.save(1)
    zelorv.RuvoDraw.save_pdf()
    assert [sheet_values(str(f / "r.xlsx"), "S") for f in (x, y)] == [[["n"], [0]], [["n"], [1]]]
    assert [pdf_pages(f / (curve.getjobname() + ".pdf")) for f in (x, y)] == [1, 1]


@needs_root
def test_folders_of_the_same_number_on_two_file_systems_stay_apart(summary, curve, tmp_path):
    """The root folder of every small memory file system has file number 1."""
    code = """
        import subprocess
        for folder in ({a!r}, {b!r}):
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "none", folder], check=True)
        assert os.stat({a!r}).st_ino == os.stat({b!r}).st_ino
        writer = exceltools.excelwrite()
        for n, folder in enumerate(({a!r}, {b!r})):
            writer(os.path.join(folder, "r.xlsx"), "S", [n], ["n"])
            curve.pdf_draw(folder)
        writer.save(1)
        zelorv.RuvoCurve.save_pdf()
        print(json.dumps([sorted(os.listdir(folder)) for folder in ({a!r}, {b!r})]))
        print(repr(writer))
    """
    a, b = tmp_path / "a", tmp_path / "b"
    a.mkdir(), b.mkdir()
    done = run_child(summary, code, "unshare", "--mount", "--propagation", "private",
                     a=str(a), b=str(b))
    assert done.returncode == 0, done.stderr
    listing, writer = done.stdout.splitlines()[-2:]
    name = curve.getjobname() + ".pdf"
    assert json.loads(listing) == [sorted(["r.xlsx", name])] * 2
    assert writer == "<exceltools.ReportWriter: 2 workbooks, 2 sheets, 2 rows>"
