import os
import re
import textwrap

import numpy as np
import openpyxl
import pytest
import xlsxwriter

import zelorv
from conftest import run_fresh
from test_exceltools import UNHOLDABLE_SHEET_NAMES, DiskFullZip

HEADERS = ["通道", "监控条件", "下限", "上限", "中心", "基准", "基准系数", "移动M", "下限A", "上限B",
           "下限C", "上限D", "下限L", "上限U", "下限%", "上限%", "区间宽度%"]
GROUPS = {"A2:B2": "监控设置", "C2:E2": "参考值", "F2:G2": "调整基准", "H2:J2": "调整系数",
          "K2:L2": "调整值", "M2:N2": "设置值", "O2:Q2": "实际设置区间百分比"}
# Row n of the sheet, column by column from E: the formula and its number format.
FORMULAS = {
    "E": ("=($D{n}+$C{n})/2", "0.00"), "F": ("=($D{n}-$C{n})/{grid}", "0.00"),
    "G": ("=$F{n}/$E{n}", "0.00%"), "K": ("=$C{n}+$F{n}*($H{n}+$I{n})", "0.00"),
    "L": ("=$F{n}*($H{n}+$J{n})+$D{n}", "0.00"), "M": ("=CEILING($K{n}, 1)", "0.00"),
    "N": ("=CEILING($L{n}, 1)", "0.00"), "O": ("=1-$M{n}/$E{n}", "0.00%"),
    "P": ("=$N{n}/$E{n}-1", "0.00%"), "Q": ("=($N{n}-$M{n})/$E{n}", "0.00%"),
}
EOS = [(480, 560), (12.5, 20), (1500, 1800)]
NAMES = ["最大值", "垂直阈值", "积分值"]


def open_sheet(path):
    book = openpyxl.load_workbook(path)
    assert len(book.worksheets) == 1
    return book.worksheets[0]


def assert_formulas(ws, n, grid=10):
    for col, (template, number_format) in FORMULAS.items():
        cell = ws["%s%d" % (col, n)]
        assert cell.value == template.format(n=n, grid=grid), cell.coordinate
        assert cell.number_format == number_format and cell.border.left.style == "thin"


def assert_thin_box(cell):
    border = cell.border
    assert {border.left.style, border.right.style, border.top.style, border.bottom.style} == {"thin"}


def test_eowrite_lays_out_the_whole_sheet(tmp_path):
    zelorv.eowrite(str(tmp_path / "limits"), 7, EOS, NAMES, channel_nr=2)
    ws = open_sheet(tmp_path / "limits.xlsx")
    assert ws.title == "7"

    assert {str(r) for r in ws.merged_cells.ranges} == {"A1:B1"} | set(GROUPS)
    assert ws["A1"].value == zelorv.today.isoformat() and ws["A1"].data_type == "s"
    assert ws["A1"].alignment.horizontal is None and ws["A1"].border.left.style is None
    for rng, text in GROUPS.items():
        cell = ws[rng.split(":")[0]]
        assert cell.value == text and cell.alignment.horizontal == "center"
        assert_thin_box(cell)
    assert [c.value for c in ws[3]] == HEADERS
    assert all(c.alignment.horizontal == "center" for c in ws[3])

    for n, (name, (lower, upper)) in zip((4, 5, 6), zip(NAMES, EOS)):
        assert [ws["%s%d" % (c, n)].value for c in "ABCD"] == [2, name, lower, upper]
        assert ws["A%d" % n].alignment.horizontal == "center"
        for col in "BCDHIJ":
            cell = ws["%s%d" % (col, n)]
            assert cell.number_format == "General" and cell.alignment.horizontal is None
            assert_thin_box(cell)
        assert [ws["%s%d" % (c, n)].value for c in "HIJ"] == [None] * 3
        assert_formulas(ws, n)
    assert ws.max_row == 6

    widths = {(d.min, d.max): d.width for d in ws.column_dimensions.values() if d.customWidth}
    # xlsxwriter stores a width of w characters as w plus the cell padding
    assert {k: round(w) for k, w in widths.items()} == {(1, 1): 5, (3, 4): 7}
    assert 4 < widths[(1, 1)] < 5 and 6 < widths[(3, 4)] < 7


def test_a_later_first_row_moves_the_block_and_its_formulas(tmp_path):
    zelorv.eowrite(str(tmp_path / "late.xlsx"), "S", EOS[:1], NAMES[:1], firstrow=10)
    ws = open_sheet(tmp_path / "late.xlsx")
    assert ws["A11"].value == zelorv.today.isoformat()
    assert ws["O12"].value == "实际设置区间百分比" and [c.value for c in ws[13]] == HEADERS
    assert ws["B14"].value == "最大值" and ws["A14"].value == 1
    assert_formulas(ws, 14)


@pytest.mark.parametrize("eos, names, rows", [
    ([], [], []),
    (EOS, NAMES[:2], NAMES[:2]),
    (EOS[:1], NAMES, NAMES[:1]),
])
def test_the_shorter_list_ends_the_rows(tmp_path, eos, names, rows):
    zelorv.eowrite(str(tmp_path / "z.xlsx"), "S", eos, names)
    ws = open_sheet(tmp_path / "z.xlsx")
    assert [ws.cell(row=4 + i, column=2).value for i in range(len(rows))] == rows
    assert ws.max_row == 3 + len(rows)


@pytest.mark.parametrize("book, written", [
    ("plain", "plain.xlsx"),
    ("ready.xlsx", "ready.xlsx"),
    ("shout.XLSX", "shout.XLSX.xlsx"),
    ("dotted.v2", "dotted.v2.xlsx"),
])
def test_extension_rule(tmp_path, book, written):
    zelorv.eowrite(str(tmp_path / book), "S", EOS, NAMES)
    assert sorted(p.name for p in tmp_path.iterdir()) == [written]


def test_an_existing_file_is_replaced(tmp_path):
    path = str(tmp_path / "again.xlsx")
    zelorv.eowrite(path, "first", EOS, NAMES)
    zelorv.eowrite(path, "second", EOS[:1], NAMES)
    ws = open_sheet(path)
    assert ws.title == "second" and ws.max_row == 4


# Texts a stored EO name or limit may hold that a sheet would take for more than text.
LIVE_LOOKING = ["=cmd|' /C calc'!A0", "{=SUM(A1:A2)}", "https://example.invalid/x",
                "mailto:someone@example.invalid", "external:c:\\x.xlsx"]


@pytest.mark.parametrize("text", LIVE_LOOKING)
def test_texts_from_the_database_stay_texts(tmp_path, text):
    zelorv.eowrite(str(tmp_path / "t.xlsx"), "S", [(text, 5), (1, text)], [text, "plain"],
                   channel_nr=text)
    ws = open_sheet(tmp_path / "t.xlsx")
    assert [ws[c].value for c in ("A4", "B4", "C4", "D4", "A5", "C5", "D5")] == \
        [text, text, text, 5, text, 1, text]
    texts = [ws[c] for c in ("A4", "B4", "C4", "A5", "D5")]
    assert {c.data_type for c in texts} == {"s"} and {c.hyperlink for c in texts} == {None}
    assert_formulas(ws, 4)  # the sheet's own formulas stay formulas


@pytest.fixture
def earlier(tmp_path):
    """A good workbook already at the path a failing eowrite would replace, and its bytes."""
    path = tmp_path / "book.xlsx"
    zelorv.eowrite(str(path), "earlier", EOS, NAMES)
    return path, path.read_bytes()


def assert_left_alone(tmp_path, earlier, *others):
    path, before = earlier
    assert path.read_bytes() == before
    assert sorted(os.listdir(tmp_path)) == sorted([path.name, *others])


def test_a_failure_while_closing_leaves_no_temporary_file(tmp_path, monkeypatch, earlier):
    import tempfile

    scratch = tmp_path / "scratch"
    scratch.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(scratch))
    monkeypatch.setattr(xlsxwriter.workbook, "ZipFile", DiskFullZip)
    with pytest.raises(xlsxwriter.exceptions.FileCreateError, match="No space"):
        zelorv.eowrite(str(earlier[0]), "S", EOS, NAMES)
    assert list(scratch.iterdir()) == []
    assert_left_alone(tmp_path, earlier, "scratch")


@pytest.mark.parametrize("names, eos, channel_nr, message", [
    (["lone \udc80 surrogate"], EOS, 1,
     r"cell B4 of sheet 'S' holds a lone surrogate \('\\udc80' at position 5\)"),
    (NAMES, [(1, 2), ("x" * 32768, 3)], 1, "cell C5 of sheet 'S' is longer than the 32767 characters"),
    (NAMES, EOS, "\ud800", "cell A4 of sheet 'S' holds a lone surrogate"),
], ids=["surrogate-name", "long-limit", "surrogate-channel"])
def test_a_text_no_cell_holds_is_refused_naming_the_cell(tmp_path, earlier, names, eos,
                                                         channel_nr, message):
    with pytest.raises(ValueError, match=message):
        zelorv.eowrite(str(earlier[0]), "S", eos, names, channel_nr=channel_nr)
    assert_left_alone(tmp_path, earlier)


@pytest.mark.parametrize("eos, message", [
    ([(1, 2), (float("nan"), 3)], "the lower limit for cell C5 of sheet 'S' is nan"),
    ([(1, float("inf"))], "the upper limit for cell D4 of sheet 'S' is inf"),
    ([(np.float32("-inf"), 2)], "the lower limit for cell C4 of sheet 'S' is -inf"),
], ids=["nan-lower", "inf-upper", "numpy-minus-inf"])
def test_a_limit_no_cell_holds_is_named_with_its_value(tmp_path, earlier, eos, message):
    with pytest.raises(ValueError, match=re.escape(message)) as refused:
        zelorv.eowrite(str(earlier[0]), "S", eos, NAMES)
    assert "nan_inf_to_errors" not in str(refused.value)
    assert_left_alone(tmp_path, earlier)


@pytest.mark.parametrize("sheet", UNHOLDABLE_SHEET_NAMES)
def test_a_sheet_name_no_workbook_holds_is_refused(tmp_path, earlier, sheet):
    with pytest.raises(ValueError, match=re.escape("sheet name " + repr(sheet))):
        zelorv.eowrite(str(earlier[0]), sheet, EOS, NAMES)
    assert_left_alone(tmp_path, earlier)


def test_a_target_that_is_a_symlink_is_written_through(tmp_path):
    (tmp_path / "shared").mkdir()
    zelorv.eowrite(str(tmp_path / "shared" / "limits.xlsx"), "first", EOS, NAMES)
    os.symlink(tmp_path / "shared" / "limits.xlsx", tmp_path / "limits.xlsx")
    zelorv.eowrite(str(tmp_path / "limits.xlsx"), "second", EOS, NAMES)
    assert os.path.islink(tmp_path / "limits.xlsx")
    assert open_sheet(tmp_path / "shared" / "limits.xlsx").title == "second"
    assert sorted(os.listdir(tmp_path / "shared")) == ["limits.xlsx"]


def test_a_file_that_cannot_be_replaced_leaves_no_partial_file(tmp_path):
    (tmp_path / "taken.xlsx").mkdir()  # a folder where the workbook should go
    with pytest.raises(xlsxwriter.exceptions.FileCreateError, match="taken.xlsx"):
        zelorv.eowrite(str(tmp_path / "taken.xlsx"), "S", EOS, NAMES)
    assert os.listdir(tmp_path) == ["taken.xlsx"] and os.listdir(tmp_path / "taken.xlsx") == []


@pytest.mark.parametrize("book, eos, error, firstrow", [
    ("short", [(1, 2), (3,)], IndexError, 0),  # a limit pair with one element
    (42, EOS, AttributeError, 0),  # a book that is not text
    ("above", EOS, ValueError, -1),  # rows outside the sheet
    ("below", EOS, ValueError, 1048574),
    ("last", EOS, ValueError, 1048573),  # the header fits, the last limit row does not
])
def test_a_failure_leaves_no_file(tmp_path, book, eos, error, firstrow):
    target = book if isinstance(book, int) else str(tmp_path / book)
    with pytest.raises(error):
        zelorv.eowrite(target, "S", eos, NAMES, firstrow=firstrow)
    assert list(tmp_path.iterdir()) == []


def test_a_missing_folder_fails_when_the_workbook_is_closed(tmp_path):
    with pytest.raises(xlsxwriter.exceptions.FileCreateError):
        zelorv.eowrite(str(tmp_path / "absent" / "x.xlsx"), "S", EOS, NAMES)
    assert list(tmp_path.iterdir()) == []


@pytest.fixture
def sheet(tmp_path):
    """A worksheet on a workbook of its own, read back once the test has written to it."""
    path = str(tmp_path / "rows.xlsx")
    book = xlsxwriter.Workbook(path)
    ws = book.add_worksheet("S")
    fmt = {name: book.add_format(dict(properties, border=1)) for name, properties in [
        ("center", {"align": "center"}), ("percentage", {"num_format": "0.00%"}),
        ("0", {}), ("1", {"num_format": "0.00"})]}

    def read_back():
        book.close()
        return open_sheet(path)

    return ws, fmt, read_back


def test_writeheader_returns_the_first_data_row(sheet):
    ws, fmt, read_back = sheet
    assert zelorv.writeheader(ws, fmt, 5) == 8
    assert [c.value for c in read_back()[8]] == HEADERS


def test_writeheader_without_a_center_format_fails_after_the_date(sheet):
    ws, fmt, read_back = sheet
    with pytest.raises(KeyError):
        zelorv.writeheader(ws, {"0": fmt["0"]}, 0)
    out = read_back()
    assert out["A1"].value == zelorv.today.isoformat() and out.max_row == 1


def test_writerow_writes_formulas_on_entry_and_inputs_after_a_normal_block(sheet):
    ws, fmt, read_back = sheet
    manager = zelorv.writerow(ws, fmt, 3, grid=5)
    with manager as entered:
        assert entered is None
        ws.write(3, 2, 40)
    with zelorv.writerow(ws, fmt, row=43):
        pass
    with pytest.raises(KeyError) as failure:
        with zelorv.writerow(ws, fmt, 9):
            raise KeyError("caller")
    assert failure.value.args == ("caller",)
    ws.write(20, 0, "end")

    out = read_back()
    assert_formulas(out, 4, grid=5)
    assert_formulas(out, 44)
    assert_formulas(out, 10)
    boxed = {c for c in "HIJ" if out["%s4" % c].border.left.style == "thin"}
    assert boxed == set("HIJ")
    assert all(out["%s44" % c].has_style for c in "HIJ")
    # the failed block's row keeps its formulas but gets no input cells
    assert not any(out["%s10" % c].has_style for c in "HIJ")


def test_writerow_writes_nothing_until_entered(sheet):
    ws, fmt, read_back = sheet
    zelorv.writerow(ws, fmt, 3)
    ws.write(0, 0, "only")
    assert read_back().max_row == 1


THROW_CALLS = textwrap.dedent("""
    import os, sys, tempfile, xlsxwriter, zelorv
    try:
        raise KeyError("earlier")
    except KeyError:
        tb = sys.exc_info()[2]
    def plain():
        yield
    folder = tempfile.TemporaryDirectory()  # removed when the interpreter ends
    book = xlsxwriter.Workbook(os.path.join(folder.name, "t.xlsx"))
    fmt = {n: book.add_format() for n in ("0", "1", "percentage", "center")}
    ws = book.add_worksheet()
    for args in [(ValueError, 5, tb), (ValueError, (1, 2)), (ValueError(3),), (5,),
                 (ValueError, 5, "tb"), (ValueError(3), 4), ("text",)]:
        outcome = []
        for gen in (plain(), zelorv.writerow(ws, fmt, 3).gen):
            next(gen)
            try:
                gen.throw(*args)
            except BaseException as e:
                outcome.append((type(e).__name__, e.args if type(e) is not TypeError else ()))
        print(outcome[0] == outcome[1], outcome[1])
    print(5 + 1)
""")


def test_the_row_generator_checks_throw_arguments_as_a_generator_does():
    # A traceback set on the cached integer 5 once took the interpreter down at the next 5 + 1.
    result = run_fresh(THROW_CALLS)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert [line.split()[0] for line in lines[:-1]] == ["True"] * 7, result.stdout
    assert lines[-1] == "6"


def test_a_replaced_writeheader_is_used_by_eowrite(tmp_path, monkeypatch):
    calls = []

    def header(worksheet, fmt, row):
        calls.append(row)
        return row + 1

    monkeypatch.setattr(zelorv, "writeheader", header)
    zelorv.eowrite(str(tmp_path / "h.xlsx"), "S", EOS[:1], NAMES, firstrow=2)
    assert calls == [2]
    assert open_sheet(tmp_path / "h.xlsx")["B4"].value == "最大值"


# Each cell eowrite writes a text into, and the argument that text comes from. The text is of
# characters outside ASCII, so that a cell's length is counted in characters, not in bytes.
CELL_TEXTS = {
    "A4": lambda text: {"channel_nr": text},
    "B4": lambda text: {"names": [text]},
    "C4": lambda text: {"eos": [(text, 560)]},
    "D4": lambda text: {"eos": [(480, text)]},
}


@pytest.mark.parametrize("length", [32767, 32768], ids=["full", "one-over"])
@pytest.mark.parametrize("cell", list(CELL_TEXTS))
def test_a_cell_takes_a_text_of_its_whole_length_and_refuses_one_more(tmp_path, cell, length):
    text = "注" * length
    args = dict({"eos": EOS[:1], "names": NAMES[:1], "channel_nr": 1}, **CELL_TEXTS[cell](text))
    path = tmp_path / "limits.xlsx"
    if length > 32767:
        with pytest.raises(ValueError, match="cell %s of sheet 'S' is longer than the 32767 "
                                             "characters" % cell):
            zelorv.eowrite(str(path), "S", args["eos"], args["names"],
                           channel_nr=args["channel_nr"])
        assert os.listdir(tmp_path) == []
    else:
        zelorv.eowrite(str(path), "S", args["eos"], args["names"], channel_nr=args["channel_nr"])
        assert open_sheet(path)[cell].value == text
