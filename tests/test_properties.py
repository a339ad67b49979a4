"""Laws of the pure parts, over large input spaces: the statement translation, blob decoding and
the PCHIP core, each against an independent reference."""
import os
import re
import sqlite3

import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from scipy import interpolate

import zelorv
from conftest import DB_PATH, SCHEMA, count_statements
from test_curve_analysis import held_curve

SETTINGS = settings(max_examples=150, deadline=None,
                    suppress_health_check=[HealthCheck.function_scoped_fixture])

# ---------------------------------------------------------------- statement translation

# The translation's law, written as a backtracking pattern: fine here, where statements are short.
TOP = re.compile(r"\s*select\s+top\s*\(?\s*(\d+)\s*\)?\s+([\s\S]*?)\s*;?\s*", re.I | re.A)


def reference(sql):
    match = TOP.fullmatch(sql)
    return "SELECT %s LIMIT %s" % (match[2], match[1]) if match else sql


def outcome(con, sql):
    """The statements a connection sends for `sql`, or the kind of error it raises."""
    seen = count_statements(con)
    try:
        con.execute(sql).fetchall()
    except sqlite3.Error as e:
        return type(e).__name__
    return seen


blanks = st.text(alphabet=" \t\n", max_size=2)
some_blanks = st.text(alphabet=" \t\n", min_size=1, max_size=2)


@st.composite
def statements(draw):
    word = lambda w: draw(st.sampled_from([w, w.upper(), w.capitalize()]))  # noqa: E731
    count = draw(st.from_regex(r"\A[0-9]{1,4}\Z"))
    opened, closed = draw(st.booleans()), draw(st.booleans())
    rest = draw(st.sampled_from([
        "OrderNr FROM ProductionOrder", "* FROM ProductionOrder ORDER BY OrderNr",
        "OrderNr FROM ProductionOrder WHERE OrderNr <> 'SELECT TOP 3 x;'",
        "'TOP 5', OrderNr FROM ProductionOrder", "count(*) FROM CycleData",
    ]))
    return "".join([
        draw(blanks), word("select"), draw(some_blanks), word("top"), draw(blanks),
        "(" if opened else "", draw(blanks), count, draw(blanks), ")" if closed else "",
        draw(st.sampled_from(["", " ", "\t\n"])), rest, draw(blanks),
        draw(st.sampled_from(["", ";"])), draw(blanks)])


@SETTINGS
@given(sql=st.one_of(statements(), st.text(alphabet="selctopSELCTOP ()0123;\t", max_size=30)))
def test_top_translation_agrees_with_the_pattern(sql):
    ours = zelorv.connect("sqlite:" + DB_PATH)
    plain = sqlite3.connect(DB_PATH)
    try:
        assert outcome(ours, sql) == outcome(plain, reference(sql))
    finally:
        ours.close()
        plain.close()


# ---------------------------------------------------------------- blob decoding

@pytest.fixture(scope="module")
def blob_host(tmp_path_factory):
    path = str(tmp_path_factory.mktemp("blobs") / "blobs.sqlite")
    con = sqlite3.connect(path)
    with open(SCHEMA) as f:
        con.executescript(f.read())
    con.executescript("""
        INSERT INTO ProductionOrder VALUES (1, 'A-1', NULL, NULL);
        INSERT INTO Batch VALUES (1, 1, '1', NULL, NULL, 10.0, 's', NULL);
        INSERT INTO CycleData VALUES (1, 1, 1, '2026-03-01 06:00:00.000', 1, 0, 1);
        INSERT INTO CurveData VALUES (1, 1, 1, X'');
    """)
    con.commit()
    yield path, con
    con.close()


@SETTINGS
@given(blob=st.binary(max_size=200))
def test_blob_decoding_agrees_with_frombuffer(blob_host, blob):
    path, writer = blob_host
    writer.execute("UPDATE CurveData SET CurveDataValues = ?", (blob,))
    writer.commit()
    store = zelorv.OrvStore("sqlite:" + path)
    try:
        if len(blob) % 8:
            with pytest.raises(ValueError):
                store.getcurvedata("A-1", "1", 1, 1)
            return
        table = store.getcurvedata("A-1", "1", 1, 1)
        pairs = np.frombuffer(blob, "<f4").reshape(-1, 2)
        assert list(table.columns) == ["X", "Y"] and list(table.index) == list(range(len(pairs)))
        # Compared bit for bit, so that NaNs of any payload count too.
        np.testing.assert_array_equal(table.to_numpy().view(np.uint32), pairs.view(np.uint32))
    finally:
        store.con.close()


# ---------------------------------------------------------------- PCHIP core

floats = st.floats(width=32, allow_nan=False, allow_infinity=False)


@st.composite
def curves(draw):
    x = np.unique(np.array(draw(st.lists(floats, min_size=2, max_size=12)), np.float32))
    y = np.array(draw(st.lists(floats, min_size=len(x), max_size=len(x))), np.float32)
    return x, y


@SETTINGS
@given(curve=curves())
@pytest.mark.filterwarnings("ignore::RuntimeWarning")
def test_pchip_core_agrees_with_scipy_on_finite_curves(curve):
    x, y = curve
    held = held_curve(x, y)
    try:
        ref = interpolate.pchip(x, y)
    except ValueError as e:
        with pytest.raises(ValueError, match=re.escape(str(e))):
            held.getvt(float(x[0]))
        return
    mids = (x[1:].astype(float) + x[:-1]) / 2
    t = np.concatenate([x, mids, [float(x[0]) - 1, float(x[-1]) + 1]])
    np.testing.assert_allclose(held.getyvalue(t), ref(t), rtol=1e-12, atol=0, equal_nan=True)
    a, b = float(x[0]), float(x[-1])
    np.testing.assert_allclose(held.getintegral(a, b).Integral, ref.integrate(a, b), rtol=1e-10,
                               atol=0, equal_nan=True)
