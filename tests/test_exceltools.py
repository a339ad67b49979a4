import datetime
import decimal
import errno
import math
import os
import re
import subprocess
import sys
import textwrap
import zipfile

import numpy as np
import openpyxl
import pandas as pd
import pytest
import xlsxwriter

import exceltools
from conftest import run_fresh

STAMP = datetime.datetime(2024, 3, 5, 14, 7, 9, 250000)


def names(n, prefix="c"):
    return [f"{prefix}{i}" for i in range(n)]


def numbers(n, start=0):
    return [float(start + i) for i in range(n)]


def sheet_values(path, sheet):
    ws = openpyxl.load_workbook(path)[sheet]
    return [list(row) for row in ws.iter_rows(values_only=True)]


def trimmed(rows):
    """Rows as read back, without the padding openpyxl gives rows shorter than the widest."""
    out = []
    for row in rows:
        while row and row[-1] is None:
            row = row[:-1]
        out.append(row)
    return out


@pytest.fixture
def writer():
    return exceltools.excelwrite()


# Sheet names the workbook's XML cannot hold: C0 controls, U+FFFE, U+FFFF and a lone surrogate.
UNHOLDABLE_SHEET_NAMES = ["nul\x00", "\x01", "tab\there", "line\nbreak", "cr\r", "unit\x1f",
                          "a\ufffeb", "\uffff", "half\udc80"]


class DiskFullZip(zipfile.ZipFile):
    """A zip file whose disk fills up after its first member: a failure while a workbook closes."""

    def writestr(self, *args, **kwargs):
        if self.filelist:
            raise OSError(errno.ENOSPC, "No space left on device")
        super().writestr(*args, **kwargs)


def test_rows_of_different_lengths_get_a_header_wherever_names_change(writer, tmp_path):
    path = str(tmp_path / "r.xlsx")
    long_names, short_names, other_names = names(24), names(15), names(15, "x")
    writer(path, "S", numbers(24), long_names)
    writer(path, "S", numbers(24, 100), long_names)
    writer(path, "S", numbers(15, 200), short_names)  # a prefix of the names: still a change
    writer(path, "S", numbers(15, 300), other_names)
    writer(path, "S", numbers(15, 400), other_names)
    writer(path, "S", numbers(24, 500), long_names)
    writer.save(1)

    assert trimmed(sheet_values(path, "S")) == [
        long_names, numbers(24), numbers(24, 100),
        short_names, numbers(15, 200),
        other_names, numbers(15, 300), numbers(15, 400),
        long_names, numbers(24, 500),
    ]


def test_sheets_and_workbooks_keep_first_seen_order_and_their_own_rows(writer, tmp_path):
    a, b = str(tmp_path / "a.xlsx"), str(tmp_path / "b.xlsx")
    writer(a, "Zeta", [1], ["n"])
    writer(b, "Only", [2], ["n"])
    writer(a, "Alpha", [3], ["n"])
    writer(a, "Zeta", [4], ["n"])
    writer.save(1)

    book_a = openpyxl.load_workbook(a)
    assert book_a.sheetnames == ["Zeta", "Alpha"]
    assert sheet_values(a, "Zeta") == [["n"], [1], [4]]
    assert sheet_values(a, "Alpha") == [["n"], [3]]
    assert openpyxl.load_workbook(b).sheetnames == ["Only"]
    assert sheet_values(b, "Only") == [["n"], [2]]


@pytest.mark.parametrize("stamp", [
    STAMP,
    pd.Timestamp(STAMP),
    datetime.datetime(2024, 3, 5, 14, 7, 9, 250000, tzinfo=datetime.timezone.utc),
], ids=["datetime", "pandas-timestamp", "timezone-aware"])
def test_date_times_become_date_cells_with_their_wall_clock_time(writer, tmp_path, stamp):
    path = str(tmp_path / "d.xlsx")
    writer(path, "S", [stamp, 1.5], ["when", "x"])
    writer.save(1)

    cell = openpyxl.load_workbook(path)["S"]["A2"]
    assert cell.is_date
    assert cell.number_format == "yyyy-mm-dd hh:mm:ss.000"
    assert cell.value == STAMP


@pytest.mark.parametrize("value, expected", [
    (np.float32(2.5), 2.5),
    (np.float64(-0.125), -0.125),
    (np.int64(7), 7),
    (np.int32(-3), -3),
    (12, 12),
    (3.25, 3.25),
    ("=1+1", "=1+1"),  # text stays text, never a formula
    ("y" * 32767, "y" * 32767),
    ("注塑机 7", "注塑机 7"),
    (True, True),
    (np.bool_(True), True),
    (np.bool_(False), False),
    (None, None),
], ids=lambda v: type(v).__name__)
def test_values_are_written_as_plain_cells(writer, tmp_path, value, expected):
    path = str(tmp_path / "v.xlsx")
    writer(path, "S", ["first", value, "last"], ["a", "b", "c"])
    writer.save(1)

    ws = openpyxl.load_workbook(path)["S"]
    assert [ws["A2"].value, ws["B2"].value, ws["C2"].value] == ["first", expected, "last"]
    assert type(ws["B2"].value) is type(expected)
    assert ws["B2"].data_type != "f"


def test_nan_becomes_an_error_cell_instead_of_failing_the_save(writer, tmp_path):
    path = str(tmp_path / "n.xlsx")
    writer(path, "S", [math.nan, np.float32("inf"), 1.0], ["a", "b", "c"])
    writer.save(1)

    ws = openpyxl.load_workbook(path)["S"]
    # xlsxwriter stores them as error formulas; what matters is no fake number and no lost row.
    assert [ws["A2"].data_type, ws["B2"].data_type, ws["C2"].value] == ["f", "f", 1]


def test_missing_folders_are_made(writer, tmp_path):
    path = tmp_path / "reports" / "2024" / "march" / "m.xlsx"
    writer(str(path), "S", [1], ["n"])
    writer.save(1)
    assert sheet_values(str(path), "S") == [["n"], [1]]


def test_every_save_writes_every_workbook_complete(writer, tmp_path):
    a, b = str(tmp_path / "a.xlsx"), str(tmp_path / "b.xlsx")
    writer(a, "S", [1, STAMP], ["n", "t"])
    writer(b, "S", [2], ["n"])
    writer.save(1)
    first = sheet_values(a, "S"), sheet_values(b, "S")
    writer.save(1)
    assert (sheet_values(a, "S"), sheet_values(b, "S")) == first

    writer(a, "S", [3, STAMP], ["n", "t"])
    writer.save(1)
    assert sheet_values(a, "S") == [["n", "t"], [1, STAMP], [3, STAMP]]
    assert sheet_values(b, "S") == [["n"], [2]]


def test_writers_share_nothing_and_describe_themselves(tmp_path):
    one, two = exceltools.excelwrite(), exceltools.excelwrite()
    one(str(tmp_path / "a.xlsx"), "S", [1], ["n"])
    one(str(tmp_path / "a.xlsx"), "T", [1], ["n"])
    one(str(tmp_path / "b.xlsx"), "S", [1], ["n"])
    assert repr(one) == "<exceltools.ReportWriter: 2 workbooks, 3 sheets, 3 rows>"
    assert repr(two) == "<exceltools.ReportWriter: 0 workbooks, 0 sheets, 0 rows>"


@pytest.mark.parametrize("path, sheet, values, columns, error", [
    ("r.xls", "S", [1], ["n"], ValueError),
    ("r.xlsx", "S", [1, 2], ["n"], ValueError),
    ("r.xlsx", "S", [], [], ValueError),
    ("r.xlsx", "", [1], ["n"], ValueError),
    ("r.xlsx", "x" * 32, [1], ["n"], ValueError),
    ("r.xlsx", "a/b", [1], ["n"], ValueError),
    ("r.xlsx", "'quoted'", [1], ["n"], ValueError),
    ("r.xlsx", "'leading", [1], ["n"], ValueError),
    ("r.xlsx", "trailing'", [1], ["n"], ValueError),
    ("r.xlsx", "S", ["x" * 32768], ["n"], ValueError),
    ("r.xlsx", "S", [b"raw"], ["n"], TypeError),
    ("r.xlsx", "S", [datetime.date(2024, 1, 1)], ["n"], TypeError),
    ("r.xlsx", "S", [[1, 2]], ["n"], TypeError),
    ("r.xlsx", "S", [1], [7], TypeError),
    ("r.xlsx", "S", (1,), ["n"], TypeError),
    ("r.xlsx", "S", [pd.NaT], ["n"], ValueError),
    ("r.xlsx", "S", [datetime.datetime.min], ["n"], ValueError),
    ("r.xlsx", "S", [datetime.datetime(1899, 12, 31, 23, 59)], ["n"], ValueError),
    ("r.xlsx", "S", [1 + 2j], ["n"], TypeError),
    ("r.xlsx", "S", [np.complex64(1 + 2j)], ["n"], TypeError),
    ("r.xlsx", "S", [np.complex128(3)], ["n"], TypeError),
], ids=["not-xlsx", "length-mismatch", "empty-row", "empty-sheet", "long-sheet",
        "bad-char-sheet", "apostrophe-sheet", "leading-apostrophe-sheet",
        "trailing-apostrophe-sheet", "long-text", "bytes", "date-only", "list-value",
        "number-name", "tuple-row", "not-a-time", "first-datetime", "before-1900", "complex",
        "numpy-complex64", "numpy-complex128"])
def test_bad_rows_are_refused_at_the_call_and_leave_nothing(
        writer, tmp_path, path, sheet, values, columns, error):
    with pytest.raises(error):
        writer(str(tmp_path / path), sheet, values, columns)
    assert repr(writer) == "<exceltools.ReportWriter: 0 workbooks, 0 sheets, 0 rows>"


@pytest.mark.parametrize("path, sheet, values, columns, error, message", [
    ("r.xlsx", "S", ["a\udc80b"], ["n"], ValueError, r"text for column 'n' .*'\\udc80'"),
    ("r.xlsx", "S", [1], ["n\udc80"], ValueError, r"column name 'n\\udc80'"),
    ("r\udc80.xlsx", "S", [1], ["n"], ValueError, r"workbook path .*'\\udc80'"),
    ("r.xlsx", "S\udc80", [1], ["n"], ValueError, r"sheet name 'S\\udc80'"),
    ("r.xlsx", "S", [1, 10 ** 400], ["n", "big"], OverflowError, "column 'big' .* too large"),
    ("r.xlsx", "S", list(range(16385)), names(16385), ValueError, "16385 values .* 16384"),
    ("r.xlsx", "S", [1], ["n" * 32768], ValueError, "column name 'nnn.*32767"),
    ("r.xlsx", "S", tuple(range(50)), names(50), TypeError, "values must be a list, not tuple"),
    ("r.xlsx", "S", [1], ("n",), TypeError, "column names must be a list, not tuple"),
    ("r.xlsx", "S", [pd.NaT], ["when"], ValueError, "column 'when' is NaT, not a time"),
], ids=["surrogate-value", "surrogate-name", "surrogate-path", "surrogate-sheet", "huge-int",
        "too-many-values", "long-name", "tuple-values", "tuple-names", "nat"])
def test_refusals_name_what_is_wrong(writer, tmp_path, path, sheet, values, columns, error,
                                     message):
    with pytest.raises(error, match=message) as refused:
        writer(os.path.join(str(tmp_path), path), sheet, values, columns)
    assert len(str(refused.value)) < 400  # the row itself is not dumped into the message
    assert repr(writer) == "<exceltools.ReportWriter: 0 workbooks, 0 sheets, 0 rows>"


class Unconvertible:
    """A number-like value whose conversion fails with `error`."""

    def __init__(self, error):
        self.error = error

    def __float__(self):
        raise self.error


@pytest.mark.parametrize("value, raised, cause", [
    (Unconvertible(ZeroDivisionError("sensor offline")), TypeError, ZeroDivisionError),
    (decimal.Decimal("sNaN"), TypeError, ValueError),
    (Unconvertible(KeyboardInterrupt()), KeyboardInterrupt, None),
], ids=["raising-float", "signalling-nan", "interrupt"])
def test_a_failing_conversion_stays_visible(writer, tmp_path, value, raised, cause):
    with pytest.raises(raised) as refused:
        writer(str(tmp_path / "r.xlsx"), "S", [value], ["x"])
    if cause is not None:
        assert "column 'x'" in str(refused.value) and cause.__name__ in str(refused.value)
        assert type(refused.value.__cause__) is cause
    assert repr(writer) == "<exceltools.ReportWriter: 0 workbooks, 0 sheets, 0 rows>"


@pytest.mark.parametrize("sheet", UNHOLDABLE_SHEET_NAMES)
def test_sheet_names_no_workbook_holds_are_refused_when_they_arrive(writer, tmp_path, sheet):
    with pytest.raises(ValueError, match=re.escape("sheet name " + repr(sheet))):
        writer(str(tmp_path / "r.xlsx"), sheet, [1], ["n"])
    assert repr(writer) == "<exceltools.ReportWriter: 0 workbooks, 0 sheets, 0 rows>"


def test_sheet_names_with_the_controls_above_ascii_are_kept(writer, tmp_path):
    # XML holds U+007F to U+009F, so a workbook does too.
    path = str(tmp_path / "r.xlsx")
    writer(path, "del\x7f\x85\x9f", [1], ["n"])
    writer.save(1)
    assert openpyxl.load_workbook(path).sheetnames == ["del\x7f\x85\x9f"]


def test_a_widest_row_and_longest_name_a_sheet_holds_are_kept(writer, tmp_path):
    path = str(tmp_path / "wide.xlsx")
    writer(path, "S", list(range(16384)), names(16383) + ["n" * 32767])
    writer.save(1)
    ws = openpyxl.load_workbook(path, read_only=True)["S"]
    header, values = ws.iter_rows(values_only=True)
    assert len(values) == 16384 and values[-1] == 16383 and header[-1] == "n" * 32767


def test_one_workbook_per_file_whatever_form_its_path_takes(writer, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "sub").mkdir()
    for n, path in enumerate(["r.xlsx", "./r.xlsx", str(tmp_path / "sub" / ".." / "r.xlsx")]):
        writer(path, "S", [n], ["n"])
    assert repr(writer) == "<exceltools.ReportWriter: 1 workbooks, 1 sheets, 3 rows>"
    monkeypatch.chdir(tmp_path / "sub")  # a relative path names the file of its own time
    writer.save(1)
    assert sheet_values(str(tmp_path / "r.xlsx"), "S") == [["n"], [0], [1], [2]]


def test_a_workbook_that_cannot_be_written_does_not_stop_the_others(writer, tmp_path):
    first, blocked, last = (str(tmp_path / n) for n in ("a.xlsx", "blocked.xlsx", "z.xlsx"))
    os.mkdir(blocked)  # a folder where the file should go
    for n, path in enumerate([first, blocked, last]):
        writer(path, "S", [n], ["n"])
    with pytest.raises(Exception, match="blocked.xlsx"):
        writer.save(1)
    assert sheet_values(first, "S") == [["n"], [0]] and sheet_values(last, "S") == [["n"], [2]]
    assert sorted(os.listdir(tmp_path)) == ["a.xlsx", "blocked.xlsx", "z.xlsx"]


def test_of_several_failing_workbooks_the_first_is_named(writer, tmp_path):
    paths = [str(tmp_path / n) for n in ("a-blocked.xlsx", "b.xlsx", "c-blocked.xlsx")]
    for n, path in enumerate(paths):
        if "blocked" in path:
            os.mkdir(path)
        writer(path, "S", [n], ["n"])
    with pytest.raises(xlsxwriter.exceptions.FileCreateError) as raised:
        writer.save(1)
    assert "a-blocked.xlsx" in str(raised.value) and "c-blocked" not in str(raised.value)
    assert sheet_values(paths[1], "S") == [["n"], [1]]


def test_an_interrupt_while_a_workbook_is_written_stops_the_save_at_once(
        writer, tmp_path, monkeypatch):
    made = []

    def interrupted(*args, **kwargs):
        made.append(args)
        raise KeyboardInterrupt

    for name in ("a.xlsx", "b.xlsx"):
        writer(str(tmp_path / name), "S", [1], ["n"])
    monkeypatch.setattr(xlsxwriter, "Workbook", interrupted)
    with pytest.raises(KeyboardInterrupt):
        writer.save(1)
    assert len(made) == 1 and os.listdir(tmp_path) == []


@pytest.mark.parametrize("call", [
    "w('r.xlsx', 'S', [1], ['n'])", "w.save(1)", "repr(w)",
])
def test_a_writer_never_made_refuses_every_call(call):
    """ReportWriter.__new__ alone makes a writer without its C++ part."""
    done = run_fresh(textwrap.dedent("""
        import exceltools
        w = exceltools.ReportWriter.__new__(exceltools.ReportWriter)
        try:
            %s
        except TypeError as e:
            print(e)
    """) % call)
    assert done.returncode == 0, done.stderr
    assert "never made" in done.stdout and "excelwrite()" in done.stdout


# Python code a row's conversion runs, which changes the caller's lists while the writer reads
# them. Each runs in a fresh interpreter, where a read of a freed name cannot take the run down.
SHRINKING_ROW = """
import exceltools, openpyxl, sys
names = ["a", "b", "c"]
values = [1.0, 2.0, 3.0]

class Shrinking(%s):
    def %s(self):
        del names[:], values[:]
        return %s

%s
w = exceltools.excelwrite()
w(sys.argv[1], "S", values, names)
w.save(1)
print([list(r) for r in openpyxl.load_workbook(sys.argv[1])["S"].iter_rows(values_only=True)])
"""


@pytest.mark.parametrize("base, method, result, placed, row", [
    ("str", "__repr__", "'a'", "names[0] = Shrinking('a')", 1),
    ("str", "__str__", "'a'", "names[0] = Shrinking('a')", 1),
    ("float", "__float__", "1.5", "values[0] = Shrinking(1.5)", 1.5),
], ids=["name-repr", "name-str", "value-float"])
def test_a_row_that_changes_its_own_lists_while_read_is_taken_as_it_was(
        tmp_path, base, method, result, placed, row):
    code = SHRINKING_ROW % (base, method, result, placed)
    done = subprocess.run([sys.executable, "-c", code, str(tmp_path / "r.xlsx")],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == str([["a", "b", "c"], [row, 2, 3]])


# Python code that runs inside a save and hands the same writer more: a row of its workbook, a new
# sheet, a new workbook. The save must not read workbooks, sheets or rows that move under it.
REENTRANT_SAVE = """
import os, sys, exceltools, xlsxwriter, xlsxwriter.workbook, xlsxwriter.worksheet
folder = sys.argv[1]
w = exceltools.excelwrite()
owner, name = {owner}, {name!r}
real = getattr(owner, name)
refusals = []

def more(*args, **kwargs):
    for n in range(50):
        for path, sheet in (("r.xlsx", "S"), ("r.xlsx", "T%d" % n), ("new%d.xlsx" % n, "S")):
            try:
                w(os.path.join(folder, path), sheet, [float(n)], ["n"])
            except RuntimeError as e:
                refusals.append(str(e))
    return real(*args, **kwargs)

for n in range(3):
    w(os.path.join(folder, "r.xlsx"), "S", [float(n)], ["n"])
setattr(owner, name, more)
w.save(1)
setattr(owner, name, real)
print(repr(w))
for refusal in sorted(set(refusals)):
    print(refusal)
"""


@pytest.mark.parametrize("owner, name", [
    ("os", "makedirs"), ("os", "replace"), ("os", "stat"), ("xlsxwriter", "Workbook"),
    ("xlsxwriter.workbook.Workbook", "add_worksheet"),
    ("xlsxwriter.worksheet.Worksheet", "write_number"),
])
def test_rows_handed_while_the_writer_saves_are_refused(tmp_path, owner, name):
    code = REENTRANT_SAVE.format(owner=owner, name=name)
    done = subprocess.run([sys.executable, "-c", code, str(tmp_path)], capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    held, refused = done.stdout.splitlines()
    assert held == "<exceltools.ReportWriter: 1 workbooks, 1 sheets, 3 rows>"
    assert refused.startswith("exceltools: the report writer is already taking a row")
    assert sheet_values(str(tmp_path / "r.xlsx"), "S") == [["n"], [0], [1], [2]]
    assert os.listdir(tmp_path) == ["r.xlsx"]


@pytest.mark.parametrize("made", ["before", "between"])
def test_one_workbook_per_file_through_double_slash_and_symlinked_folders(
        writer, tmp_path, monkeypatch, made):
    monkeypatch.chdir(tmp_path)
    out = tmp_path / "out"
    (tmp_path / "link").symlink_to(out, target_is_directory=True)
    if made == "before":
        out.mkdir()
    writer("out/r.xlsx", "S", [0], ["n"])
    writer("/" + str(out / "r.xlsx"), "S", [1], ["n"])  # a path the system reads as the one above
    if made == "between":  # the folder appears once the first rows are kept
        out.mkdir()
    writer(str(tmp_path / "link" / "r.xlsx"), "S", [2], ["n"])
    assert repr(writer) == "<exceltools.ReportWriter: 1 workbooks, 1 sheets, 3 rows>"
    writer.save(1)
    assert sheet_values(str(out / "r.xlsx"), "S") == [["n"], [0], [1], [2]]
    assert os.listdir(out) == ["r.xlsx"]


def test_a_failing_save_leaves_the_workbook_that_was_there(writer, tmp_path, monkeypatch):
    path = tmp_path / "r.xlsx"
    writer(str(path), "S", [1], ["n"])
    writer.save(1)
    before = path.read_bytes()
    writer(str(path), "S", [2], ["n"])
    monkeypatch.setattr(xlsxwriter.workbook, "ZipFile", DiskFullZip)
    with pytest.raises(xlsxwriter.exceptions.FileCreateError, match="No space"):
        writer.save(1)
    assert path.read_bytes() == before and os.listdir(tmp_path) == ["r.xlsx"]


def test_a_row_beyond_the_last_row_of_a_sheet_fails_the_save(writer, tmp_path):
    # A sheet holds 1 048 576 rows. Each row under other names than the row before brings its
    # own header row, so half as many rows fill the sheet; one row more does not fit. The save
    # fails before anything reaches the disk.
    path = str(tmp_path / "full.xlsx")
    for n in range(1048576 // 2):
        writer(path, "S", [n], ["odd" if n % 2 else "even"])
    writer(path, "S", [-1], ["odd"])
    with pytest.raises(RuntimeError, match="sheet 'S' refused the cell at row 1048576"):
        writer.save(1)
    assert os.listdir(tmp_path) == []


def test_sheet_names_differing_only_in_case_are_refused(writer, tmp_path):
    path = str(tmp_path / "c.xlsx")
    writer(path, "Data", [1], ["n"])
    with pytest.raises(ValueError, match="clashes"):
        writer(path, "DATA", [2], ["n"])
    writer(str(tmp_path / "other.xlsx"), "DATA", [3], ["n"])  # another workbook is free
    writer(path, "数据" * 15 + "x", [4], ["n"])  # 31 characters, though more bytes
    writer.save(1)
    assert sheet_values(path, "Data") == [["n"], [1]]


def test_the_value_of_the_save_argument_does_not_matter(tmp_path):
    for flag in (1, 0, None):
        writer = exceltools.excelwrite()
        path = str(tmp_path / f"{flag}.xlsx")
        writer(path, "S", [1], ["n"])
        writer.save(flag)
        assert sheet_values(path, "S") == [["n"], [1]]
    with pytest.raises(TypeError):
        writer.save()
