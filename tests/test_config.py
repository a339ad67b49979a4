"""The configured host, the script configuration readers and the server connection."""
import configparser
import sqlite3
import warnings

import pytest

import zelorv


@pytest.fixture
def home(tmp_path, monkeypatch):
    """An empty home folder; returns a writer for its trivane/trivane.ini."""
    monkeypatch.setenv("HOME", str(tmp_path))
    monkeypatch.setenv("USERPROFILE", str(tmp_path))

    def write(text, name="trivane.ini"):
        folder = tmp_path / "trivane"
        folder.mkdir(exist_ok=True)
        (folder / name).write_text(text)

    return write


@pytest.mark.parametrize("text, host", [
    (None, "localhost"),
    ("[DEFAULT]\nhost = db7\n", "db7"),
    ("[DEFAULT]\nHOST = db7\n", "db7"),
    ("[DEFAULT]\nHoSt: 10.0.0.4 \n", "10.0.0.4"),
    ("[DEFAULT]\nhost =\n", ""),
    ("[other]\nhost = db7\n", "localhost"),
    ("[default]\nhost = db7\n", "localhost"),
    ("[DEFAULT]\n# host = db7\nhost = db8 ; not a comment\n", "db8 ; not a comment"),
    ("[DEFAULT]\nhost = 100%(x)s\n", "100%(x)s"),
    # Returned as written, also where connect would refuse it.
    ("[DEFAULT]\nhost = db\n  continued\n", "db\ncontinued"),
    ("[DEFAULT]\nhost = db\\inst\n", "db\\inst"),
    ("[DEFAULT]\nhost = db\tx\n", "db\tx"),
])
def test_gethostbyconfig(home, text, host):
    if text is not None:
        home(text)
    assert zelorv.gethostbyconfig() == host
    assert zelorv.OrvStore.gethostbyconfig(None) == host


def test_gethostbyconfig_ignores_the_working_directory_and_takes_absolute_paths(
        home, tmp_path, monkeypatch):
    home("[DEFAULT]\nhost = from-home\n")
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    (elsewhere / "trivane.ini").write_text("[DEFAULT]\nhost = from-cwd\n")
    (elsewhere / "other.ini").write_text("[DEFAULT]\nhost = absolute\n")
    monkeypatch.chdir(elsewhere)
    assert zelorv.gethostbyconfig() == "from-home"
    assert zelorv.gethostbyconfig(str(elsewhere / "other.ini")) == "absolute"
    assert zelorv.gethostbyconfig(configfile="missing.ini") == "localhost"


@pytest.mark.parametrize("text, error", [
    ("host = db\n", configparser.MissingSectionHeaderError),
    ("[DEFAULT]\nhost = a\nhost = b\n", configparser.DuplicateOptionError),
    ("[a]\nk = 1\n[a]\n", configparser.DuplicateSectionError),
    ("[DEFAULT]\nno separator here\n", configparser.ParsingError),
])
def test_unparsable_configuration_fails(home, text, error):
    home(text)
    with pytest.raises(error):
        zelorv.gethostbyconfig()


def test_getconfig_reads_the_working_directory(home, tmp_path, monkeypatch):
    home("[DEFAULT]\nhost = from-home\n")
    work = tmp_path / "work"
    work.mkdir()
    monkeypatch.chdir(work)
    assert zelorv.OrvStore.getconfig().sections() == [] and not zelorv.OrvStore.getconfig().defaults()
    (work / "trivane.ini").write_text("[DEFAULT]\nhost = here\n[job]\nname = x\n")
    parser = zelorv.OrvStore.getconfig()
    assert parser.defaults()["host"] == "here" and parser["job"]["name"] == "x"


@pytest.mark.parametrize("order_nr, machine", [
    ("A12-7", "A12"), ("A12", "A12"), ("-7", ""), ("M7-24-03", "M7"),
])
def test_getconfigdefaults_machine(tmp_path, order_nr, machine):
    path = tmp_path / "job.ini"
    path.write_text("[DEFAULT]\norder_nr = %s\nbatch_nr = 3\nmachine = old\n[s]\nk = v\n" % order_nr)
    parser, defaults = zelorv.OrvStore.getconfigdefaults(str(path))
    assert defaults["machine"] == machine
    assert parser["s"]["machine"] == machine
    assert parser.defaults() is defaults


@pytest.mark.parametrize("text, missing", [
    ("[DEFAULT]\norder_nr = A1\n", "batch_nr"),
    ("[DEFAULT]\nbatch_nr = 1\n", "order_nr"),
    ("", "order_nr"),
])
def test_getconfigdefaults_requires_both_numbers(tmp_path, text, missing):
    path = tmp_path / "job.ini"
    path.write_text(text)
    with pytest.raises(KeyError) as err:
        zelorv.OrvStore.getconfigdefaults(configfile=str(path))
    assert err.value.args == (missing,)


class FakeClient:
    """Stands in for the SQL Server client: records how connect was called."""

    def __init__(self):
        self.calls = []

    def connect(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return "connection"


def test_connect_passes_the_server_login_and_database(monkeypatch):
    client = FakeClient()
    monkeypatch.setattr(zelorv, "pymssql", client)
    monkeypatch.setenv("ZELORV_DB_PASSWORD", "s3cret")
    assert zelorv.connect("db") == "connection"
    (args, kwargs), = client.calls
    assert args == ("db\\OrvStore", "sa", "s3cret", "RuVoServices")
    # The protocol is pinned, so that the client never falls back to a login in clear text.
    assert kwargs == {"tds_version": "7.3"}
    assert len(args[0]) == 11


def test_a_host_that_is_no_valid_utf8_reaches_the_client_as_it_is(monkeypatch, tmp_path):
    client = FakeClient()
    monkeypatch.setattr(zelorv, "pymssql", client)
    monkeypatch.setenv("ZELORV_DB_PASSWORD", "s3cret")
    assert zelorv.connect("db\udcff") == "connection"
    assert client.calls[0][0][0] == "db\udcff\\OrvStore"
    # An embedded host of that kind names a file that does not exist, as any other would.
    for call in (zelorv.connect, zelorv.OrvStore):
        with pytest.raises(sqlite3.OperationalError, match="not found"):
            call("sqlite:%s/\udcff.sqlite" % tmp_path)


@pytest.mark.parametrize("call", [
    lambda: zelorv.connect(None),
    lambda: zelorv.connect(7),
    lambda: zelorv.connect(b"db"),
    lambda: zelorv.connect(host="db"),
    lambda: zelorv.connect("db", "other"),
], ids=["none", "number", "bytes", "keyword", "two-hosts"])
def test_connect_refuses_before_any_connection_attempt(monkeypatch, call):
    client = FakeClient()
    monkeypatch.setattr(zelorv, "pymssql", client)
    monkeypatch.setenv("ZELORV_DB_PASSWORD", "s3cret")
    with pytest.raises(TypeError):
        call()
    assert client.calls == []


SECRET = "s3cret-Pw"

# Hosts the client would misread: it cuts the server name at a NUL (and then skips the instance
# lookup), splits it at a backslash, and a control character makes it another name. In an
# embedded host only a NUL, which no file name holds.
UNUSABLE_HOSTS = ["db\0x", "\0", "db\\inst", "db\nx", "db\tx", "db\x1bx", "db\x7fx", "db\x85x",
                  "sqlite:data/a\0b.sqlite"]


@pytest.fixture
def client(monkeypatch):
    client = FakeClient()
    monkeypatch.setattr(zelorv, "pymssql", client)
    monkeypatch.setenv("ZELORV_DB_PASSWORD", SECRET)
    return client


@pytest.mark.parametrize("host", UNUSABLE_HOSTS)
def test_an_unusable_host_argument_is_refused_before_the_client(client, host):
    for call in (zelorv.connect, zelorv.OrvStore):
        with pytest.raises(ValueError) as refused:
            call(host)
        message = str(refused.value)
        assert repr(host) in message and "argument" in message and SECRET not in message
    assert client.calls == []


def test_an_empty_host_argument_is_refused_before_the_client(client):
    with pytest.raises(ValueError) as refused:
        zelorv.connect("")
    assert str(refused.value) == "the database host '' given as the host argument is empty"
    assert client.calls == []


@pytest.mark.parametrize("host", UNUSABLE_HOSTS + [""])
def test_an_unusable_configured_host_is_refused_where_it_is_connected_to(home, tmp_path, client,
                                                                         host):
    home("[DEFAULT]\nhost = %s\n" % host.replace("\n", "\n  "))
    path = str(tmp_path / "trivane" / "trivane.ini")
    assert zelorv.gethostbyconfig() == zelorv.OrvStore.gethostbyconfig(None) == host
    for call in (zelorv.OrvStore, lambda: zelorv.OrvStore("")):
        with pytest.raises(ValueError) as refused:
            call()
        message = str(refused.value)
        assert message.startswith("the database host %r read from %r " % (host, path))
        assert SECRET not in message
    assert client.calls == []


def test_a_host_with_a_port_reaches_the_client_as_it_is(client):
    assert zelorv.connect("10.0.0.4:14330") == "connection"
    assert client.calls[0][0][0] == "10.0.0.4:14330\\OrvStore"


def test_a_host_with_a_port_is_served_through_the_real_client(served, standin_password,
                                                              monkeypatch, summary, db):
    monkeypatch.setenv("ZELORV_DB_PASSWORD", standin_password)
    order_nr = summary["order_nrs"][0]
    store = zelorv.OrvStore("127.0.0.1:%d" % served.port)
    assert store.getpoid(order_nr) == db.execute(
        "select ProductionOrderID from ProductionOrder where OrderNr = ?", (order_nr,)).fetchone()[0]


def test_an_embedded_path_keeps_what_a_server_host_may_not_hold(make_db):
    host = make_db(name="a\\b\tc.sqlite")
    assert zelorv.OrvStore(host).getbatchstatusbyid(1).empty


def test_a_configuration_file_not_in_utf8_is_named(home, tmp_path, monkeypatch):
    home("")
    path = tmp_path / "trivane" / "trivane.ini"
    path.write_bytes(b"[DEFAULT]\nhost = caf\xe9\n")
    monkeypatch.chdir(path.parent)
    for call, name in ((zelorv.gethostbyconfig, str(path)),
                       (zelorv.OrvStore.getconfig, "trivane.ini"),
                       (zelorv.OrvStore.getconfigdefaults, "trivane.ini")):
        with pytest.raises(UnicodeDecodeError) as failed:
            call()
        assert repr(name) in str(failed.value)
        assert type(failed.value.__cause__) is UnicodeDecodeError
        assert (failed.value.encoding, failed.value.object[failed.value.start]) == ("utf-8", 0xE9)


def test_connect_without_password_setting_says_so_without_connecting(monkeypatch):
    client = FakeClient()
    monkeypatch.setattr(zelorv, "pymssql", client)
    monkeypatch.delenv("ZELORV_DB_PASSWORD", raising=False)
    with pytest.raises(RuntimeError, match="ZELORV_DB_PASSWORD"):
        zelorv.connect("db")
    assert client.calls == []



class ForeignConnection:
    """A DB-API connection of a kind pandas does not know, as the server client's are."""

    def __init__(self, con):
        self.con = con

    def cursor(self):
        warnings.warn("a warning of the client's own", UserWarning)
        return self.con.cursor()

    def commit(self):
        pass

    def rollback(self):
        pass


def test_queries_on_a_server_connection_silence_only_the_pandas_warning(store, db, summary):
    order_nr = summary["order_nrs"][0]
    store.con = ForeignConnection(store.con)
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        po_id = store.getpoid(order_nr)
    assert po_id == db.execute("select ProductionOrderID from ProductionOrder where OrderNr = ?",
                               (order_nr,)).fetchone()[0]
    assert [str(w.message) for w in seen] == ["a warning of the client's own"]
