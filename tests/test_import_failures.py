"""How the import of zelorv fails, each case in a fresh interpreter."""
import os
import subprocess
import sys
import textwrap

import pytest

# Stand-ins placed in sys.modules before the import: a server client whose connect fails or
# records its server name, and a report writer factory that leaves a mark when it is called.
PRELUDE = textwrap.dedent("""
    import sys, types
    calls = []
    class ServerDown(Exception):
        pass
    def connect(*args, **kwargs):
        calls.append(args[0])
        if MODE == "down":
            raise ServerDown("server %s unreachable" % args[0])
        return types.SimpleNamespace(cursor=lambda: None)
    client = types.ModuleType("pymssql")
    client.connect = connect
    sys.modules["pymssql"] = client
    writer = types.ModuleType("exceltools")
    def excelwrite():
        calls.append("excelwrite")
        if MODE == "writer":
            raise RuntimeError("writer broken")
        return object()
    if MODE != "no-excelwrite":
        writer.excelwrite = excelwrite
    if MODE == "no-exceltools":
        sys.modules["exceltools"] = None
    else:
        sys.modules["exceltools"] = writer
    try:
        import zelorv
        print("imported", calls)
    except BaseException as e:
        # The steps before the failing one stay done: the colour cycle is set before the
        # connection is opened, and not at all when a library is missing.
        import matplotlib
        first = matplotlib.rcParams["axes.prop_cycle"].by_key()["color"][0]
        print(type(e).__name__, e, calls, "zelorv" in sys.modules, first)
""")


def run(mode, home, host=None):
    env = dict(os.environ, HOME=str(home), USERPROFILE=str(home), ZELORV_DB_PASSWORD="pw")
    if host is not None:
        (home / "trivane").mkdir(exist_ok=True)
        (home / "trivane" / "trivane.ini").write_text(host)
    code = "MODE = %r\n" % mode + PRELUDE
    result = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                            text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    return result.stdout.strip()


@pytest.mark.parametrize("mode, config, expected, ending", [
    ("up", None, "imported ['localhost\\\\OrvStore', 'excelwrite']", ""),
    ("up", "[DEFAULT]\nhost = db9\n", "imported ['db9\\\\OrvStore', 'excelwrite']", ""),
    ("down", "[DEFAULT]\nhost = db9\n",
     "ServerDown server db9\\OrvStore unreachable ['db9\\\\OrvStore'] False", "#0080FF"),
    ("no-exceltools", None, "ModuleNotFoundError import of exceltools", "[] False #1f77b4"),
    ("no-excelwrite", None, "ImportError cannot import name 'excelwrite' from 'exceltools'",
     "[] False #1f77b4"),
    ("writer", None, "RuntimeError writer broken ['localhost\\\\OrvStore', 'excelwrite'] False",
     "#0080FF"),
    ("up", "host = db9\n", "MissingSectionHeaderError", "[] False #0080FF"),
])
def test_import(tmp_path, mode, config, expected, ending):
    out = run(mode, tmp_path, config)
    assert out.startswith(expected) and out.endswith(ending), out


def test_missing_database_file_fails_naming_it(tmp_path):
    path = tmp_path / "gone.sqlite"
    out = run("up", tmp_path, "[DEFAULT]\nhost = sqlite:%s\n" % path)
    assert out.startswith("OperationalError") and "gone.sqlite" in out, out
    assert "excelwrite" not in out
    assert not path.exists()


@pytest.mark.parametrize("content, error", [
    (b"[DEFAULT]\nhost = db\\inst\n", "ValueError the database host 'db\\\\inst' read from "),
    (b"[DEFAULT]\nhost =\n", "ValueError the database host '' read from "),
    (b"[DEFAULT]\nhost = caf\xe9\n", "UnicodeDecodeError 'utf-8' codec can't decode byte 0xe9"),
], ids=["backslash-host", "empty-host", "not-utf8"])
def test_an_unusable_configuration_fails_naming_the_file(tmp_path, content, error):
    (tmp_path / "trivane").mkdir()
    path = tmp_path / "trivane" / "trivane.ini"
    path.write_bytes(content)
    out = run("up", tmp_path)
    assert out.startswith(error) and repr(str(path)) in out, out
    assert out.endswith("[] False #0080FF"), out
