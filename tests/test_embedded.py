"""The embedded monitoring database: read-only, T-SQL forms translated, date-times typed."""
import datetime
import hashlib
import sqlite3
import textwrap

import pandas as pd
import pytest

import zelorv
from conftest import count_statements, run_fresh


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


@pytest.fixture
def con(db_path):
    return zelorv.connect("sqlite:" + db_path)


def test_top_becomes_limit_and_keeps_the_order(con, db):
    last_two = [r[0] for r in db.execute(
        "select CycleID from CycleData order by CycleID desc limit 2")]
    sql = ("SELECT TOP %d CycleID FROM Batch JOIN CycleData on CycleData.BatchID = Batch.BatchID"
           " WHERE CycleID <= %d order by CycleID desc") % (2, last_two[0])
    assert [r[0] for r in con.cursor().execute(sql)] == last_two
    assert list(pd.read_sql(sql, con)["CycleID"]) == last_two


@pytest.mark.parametrize("sql, sent", [
    ("SELECT TOP 1 OrderNr FROM ProductionOrder", "SELECT OrderNr FROM ProductionOrder LIMIT 1"),
    ("  select\ttop 10\nOrderNr from ProductionOrder order by OrderNr ;  ",
     "SELECT OrderNr from ProductionOrder order by OrderNr LIMIT 10"),
    ("SELECT TOP (250) OrderNr FROM ProductionOrder", "SELECT OrderNr FROM ProductionOrder LIMIT 250"),
    ("SELECT TOP 3 OrderNr FROM ProductionOrder WHERE OrderNr <> 'SELECT TOP 7 x;'",
     "SELECT OrderNr FROM ProductionOrder WHERE OrderNr <> 'SELECT TOP 7 x;' LIMIT 3"),
    # TOP anywhere but right after the first SELECT is left alone.
    ("SELECT 'TOP 5' FROM ProductionOrder", "SELECT 'TOP 5' FROM ProductionOrder"),
    ("SELECT OrderNr AS top FROM ProductionOrder", "SELECT OrderNr AS top FROM ProductionOrder"),
])
def test_top_translation_sends_the_limit_form(con, sql, sent):
    seen = count_statements(con)
    con.cursor().execute(sql).fetchall()
    assert seen == [sent]


def test_cycle_interval_sends_a_count_of_two_digits(store, summary):
    cycle = store.cycle(summary["order_nrs"][0], "1", 2)
    seen = count_statements(cycle.con)
    cycle.getcycleinterval(9)
    assert seen[-1].startswith("SELECT Time FROM Batch JOIN CycleData")
    assert seen[-1].endswith("order by CycleID desc LIMIT 10")


def test_a_long_top_statement_is_translated_in_a_fresh_interpreter(db_path):
    # About 15 KB and a megabyte: the translation must not grow the stack with the length.
    code = textwrap.dedent("""
        import zelorv
        con = zelorv.connect(%r)
        for count in (4000, 250000):
            values = ",".join(str(i) for i in range(count))
            sql = "SELECT TOP 5 CycleID FROM CycleData WHERE CycleID IN (%%s) ORDER BY CycleID" %% values
            print(len(sql), [r[0] for r in con.cursor().execute(sql)])
    """) % ("sqlite:" + db_path)
    result = run_fresh(code)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.split("\n")
    assert int(lines[0].split()[0]) > 15000 and int(lines[1].split()[0]) > 1000000
    assert lines[0].split(" ", 1)[1] == lines[1].split(" ", 1)[1] == "[1, 2, 3, 4, 5]"


def test_placeholders_are_bound_and_literals_untouched(con, summary):
    order_nr = summary["order_nrs"][0]
    table = pd.read_sql("select * from ProductionOrder where OrderNr = %s", con,
                        params=(order_nr,))
    assert list(table["OrderNr"]) == [order_nr]
    like = pd.read_sql("select OrderNr from ProductionOrder where OrderNr like %s "
                       "order by ProductionOrderID", con, params=(order_nr.split("-")[0] + "-%",))
    assert order_nr in list(like["OrderNr"])
    literal = con.cursor().execute("select '%s', 'it''s %s', ?", ("bound",)).fetchone()
    assert literal == ("%s", "it's %s", "bound")


def test_datetime_columns_read_back_as_datetimes(con, db):
    text = db.execute("select Time from CycleData order by CycleID limit 1").fetchone()[0]
    value = con.cursor().execute("select Time from CycleData order by CycleID").fetchone()[0]
    assert isinstance(value, datetime.datetime)
    assert value == datetime.datetime.fromisoformat(text)
    table = pd.read_sql("select * from CycleData", con)
    assert str(table["Time"].dtype).startswith("datetime64")


def test_a_scripts_own_connections_read_datetime_columns_as_without_the_module(con, db_path, tmp_path):
    path = tmp_path / "own.sqlite"
    own = sqlite3.connect(path, detect_types=sqlite3.PARSE_DECLTYPES)
    own.execute("create table Log (At DATETIME)")
    own.execute("insert into Log values ('not a date')")
    con.cursor().execute("select Time from CycleData").fetchone()
    assert own.execute("select At from Log").fetchone() == ("not a date",)
    fixture = sqlite3.connect(db_path, detect_types=sqlite3.PARSE_DECLTYPES)
    assert isinstance(fixture.execute("select Time from CycleData").fetchone()[0], str)
    # A converter of the script's own is used by its connections and left in place by ours.
    sqlite3.register_converter("DATETIME", lambda text: ("own", text))
    try:
        assert isinstance(con.cursor().execute("select Time from CycleData").fetchone()[0],
                          datetime.datetime)
        assert own.execute("select At from Log").fetchone() == (("own", b"not a date"),)
    finally:
        del sqlite3.converters["DATETIME"]
    own.close()
    fixture.close()


@pytest.mark.parametrize("statement", [
    "delete from CycleData",
    "update ProductionOrder set OrderNr = 'x'",
    "insert into Ruvo (RuvoID, DeviceName, SerialNr) values (99, 'x', 'y')",
    "create table Extra (a INTEGER)",
])
@pytest.mark.parametrize("query_only", ["ON", "OFF"])
def test_the_database_is_never_written(db_path, con, statement, query_only):
    # A script that lifts the query-only guard still meets a file opened read-only.
    con.execute("PRAGMA query_only = %s" % query_only)
    before = digest(db_path)
    with pytest.raises(sqlite3.OperationalError):
        con.cursor().execute(statement)
        con.commit()
    assert digest(db_path) == before


def test_a_fresh_connection_is_query_only(con):
    # Temporary tables live outside the read-only file: only the query-only guard refuses them.
    assert con.execute("PRAGMA query_only").fetchone() == (1,)
    with pytest.raises(sqlite3.OperationalError, match="readonly"):
        con.execute("CREATE TEMP TABLE Scratch (a INTEGER)")


@pytest.mark.parametrize("statement", [
    "ATTACH DATABASE '{folder}/other.sqlite' AS other",
    "VACUUM INTO '{folder}/copy.sqlite'",
    "VACUUM",
])
def test_statements_that_would_make_a_file_are_refused(con, tmp_path, statement):
    with pytest.raises(sqlite3.DatabaseError, match="not authorized|authorization denied"):
        con.execute(statement.format(folder=tmp_path))
    assert list(tmp_path.iterdir()) == []


def test_a_database_in_wal_mode_gets_no_files_beside_it(make_db, tmp_path):
    host = make_db("PRAGMA journal_mode = WAL; INSERT INTO Ruvo VALUES (1, 'A', 'RV-1', NULL);")
    before = sorted(p.name for p in tmp_path.iterdir())
    con = zelorv.connect(host)
    assert con.execute("select DeviceName from Ruvo").fetchall() == [("A",)]
    assert sorted(p.name for p in tmp_path.iterdir()) == before
    con.close()


def test_a_missing_file_is_named_and_not_created(tmp_path):
    path = tmp_path / "absent.sqlite"
    with pytest.raises(sqlite3.OperationalError, match="absent.sqlite"):
        zelorv.connect("sqlite:%s" % path)
    assert not path.exists()


@pytest.mark.parametrize("content", [b"host = db1\n" * 20, bytes(range(256)) * 16],
                         ids=["text", "binary"])
def test_a_file_that_is_no_database_is_named_at_connect(tmp_path, content):
    path = tmp_path / "trivane.ini"
    path.write_bytes(content)
    with pytest.raises(sqlite3.DatabaseError, match="trivane.ini.*not a SQLite database"):
        zelorv.connect("sqlite:%s" % path)
    assert path.read_bytes() == content and list(tmp_path.iterdir()) == [path]


@pytest.mark.parametrize("stored, shown", [
    ("'2026-03-01 06:00:00é'", "'2026-03-01 06:00:00é'"),
    ("X'00ff'", r"b'\\x00\\xff'"),
    ("'yesterday'", "'yesterday'"),
    ("'%s'" % ("x" * 50), "'%s'..." % ("x" * 40)),
], ids=["non-ascii", "blob", "no-date", "long"])
def test_a_time_that_is_no_iso_text_is_named(make_db, stored, shown):
    con = zelorv.connect(make_db("""
        INSERT INTO ProductionOrder VALUES (1, 'A-1', NULL, NULL);
        INSERT INTO Batch VALUES (1, 1, '1', NULL, NULL, 10.0, 's', NULL);
        INSERT INTO CycleData VALUES (1, 1, 1, %s, 1, 0, 1);
    """ % stored))
    with pytest.raises(ValueError, match="DATETIME value %s is not an ISO 8601" % shown):
        con.execute("select Time from CycleData").fetchall()


def test_any_file_with_the_monitoring_tables_opens(tmp_path, monkeypatch):
    # Not made from our schema: only the columns the monitoring system defines, other types.
    path = tmp_path / "foreign.db"
    raw = sqlite3.connect(path)
    raw.executescript("""
        create table ProductionOrder (ProductionOrderID int, OrderNr varchar(40),
                                      ArticleID int, GenerationTime DATETIME, Extra text);
        insert into ProductionOrder values (4, 'X1-1', 1, '2025-01-02T03:04:05', 'e');
    """)
    raw.commit()
    raw.close()
    monkeypatch.chdir(tmp_path)
    con = zelorv.connect("sqlite:foreign.db")
    table = pd.read_sql("SELECT TOP 1 * FROM ProductionOrder WHERE OrderNr = %s", con,
                        params=("X1-1",))
    assert table["ProductionOrderID"].iloc[0] == 4
    assert table["GenerationTime"].iloc[0] == pd.Timestamp("2025-01-02 03:04:05")
