"""The embedded monitoring database: read-only, T-SQL forms translated, date-times typed."""
import datetime
import hashlib
import sqlite3

import pandas as pd
import pytest

import zelorv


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


def test_a_missing_file_is_named_and_not_created(tmp_path):
    path = tmp_path / "absent.sqlite"
    with pytest.raises(sqlite3.OperationalError, match="absent.sqlite"):
        zelorv.connect("sqlite:%s" % path)
    assert not path.exists()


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
