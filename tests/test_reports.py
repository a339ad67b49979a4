"""Report rows of a curve: what enters the row, where it goes, and the workbooks the writer saves."""
import datetime
import os

import numpy as np
import openpyxl
import pytest
from scipy import interpolate

import exceltools
import zelorv
from conftest import DB_PATH, first_order
from stored_results import HUMP, HUMP_X, HUMP_Y, STORED

FIELDS = ["CycleID", "OrderNr", "BatchNr", "CycleNr", "Time", "GoodParts", "BadParts", "TotalResult"]
FIXED = FIELDS + ["Seconds", "T5", "Ypeak", "XatYpeak", "Pchip", "CIntegral", "CIntegralAll"]
MAX = ["Ymax", "XatYmax", "XReference1", "YmaxResult"]
VT = ["Vt", "XatVt", "VtResult"]
INTEGRAL = ["Integral", "IntegralResult"]
TIMES = dict(t0=2.5, t1=1.0, t2=5.0)


class Recorder:
    """Stands in for the process's report writer and keeps every call it gets."""

    def __init__(self):
        self.calls, self.saves = [], []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))

    def save(self, *args, **kwargs):
        self.saves.append((args, kwargs))


@pytest.fixture
def writer(monkeypatch):
    recorder = Recorder()
    monkeypatch.setattr(zelorv.RuvoReport, "zel_report", recorder)
    return recorder


@pytest.fixture
def store(make_db):
    return zelorv.OrvStore(make_db(STORED))


def handed_row(writer):
    """The one row handed to the writer, as {column: value}, after checking the call's shape."""
    (args, kwargs), = writer.calls
    assert kwargs == {} and len(args) == 4
    _, _, values, names = args
    assert len(values) == len(names)
    return dict(zip(names, values)), names


def test_row_holds_cycle_data_intervals_features_and_stored_results(store, writer, tmp_path):
    curve = store.curve("A-100", "3", 1, 1)
    assert curve.report(str(tmp_path), **TIMES) is curve

    row, names = handed_row(writer)
    assert names == FIXED + MAX + VT + INTEGRAL
    ref = interpolate.pchip(np.float32(HUMP_X), np.float32(HUMP_Y))
    assert row == {
        "CycleID": 7, "OrderNr": "A-100", "BatchNr": "3", "CycleNr": 1,
        "Time": datetime.datetime(2026, 3, 1, 6, 0), "GoodParts": 2, "BadParts": 0, "TotalResult": 1,
        "Seconds": 0.0, "T5": 0.0,  # the device's first cycle
        "Ypeak": 10, "XatYpeak": 3,  # the first of the two highest samples
        "Pchip": pytest.approx(ref(2.5).item(), rel=1e-12),
        "CIntegral": pytest.approx(ref.integrate(1.0, 5.0), rel=1e-10),
        "CIntegralAll": pytest.approx(ref.integrate(0.0, 6.0), rel=1e-10),
        "Ymax": 812.5, "XatYmax": pytest.approx(1.92), "XReference1": 1.5, "YmaxResult": 1,
        "Vt": 412.5, "XatVt": 2.6, "VtResult": 1,
        "Integral": 123.25, "IntegralResult": 0,
    }
    assert [type(row[k]) for k in ("YmaxResult", "VtResult", "IntegralResult")] == [int] * 3


@pytest.mark.parametrize("cycle_nr, channel_nr, stored, seen", [
    (1, 1, MAX + VT + INTEGRAL, {"Seconds": 0.0, "T5": 0.0, "Vt": 412.5}),
    (1, 2, VT + INTEGRAL, {"Vt": 50.0, "XatVt": 3.0, "Integral": 60.0}),
    (2, 1, VT + INTEGRAL, {"Seconds": 31.25, "T5": 31.25, "Vt": 7.0, "XatVt": 4.0}),
    (2, 2, [], {"CycleID": 8, "TotalResult": 0, "BadParts": 2}),
], ids=["24", "20", "20-second-vt", "15"])
def test_only_the_kinds_a_curve_has_results_of_enter_its_row(store, writer, cycle_nr, channel_nr,
                                                             stored, seen):
    store.curve("A-100", "3", cycle_nr, channel_nr).report(**TIMES)
    row, names = handed_row(writer)
    assert names == FIXED + stored
    assert {k: row[k] for k in seen} == seen


# Cycles 3 to 7 of the same device after the two of STORED (06:00:00 and 06:00:31.25), unevenly
# spaced, so that a span of five cycles differs from a span of any other count.
LATER_CYCLES = "".join(
    "INSERT INTO CycleData VALUES (%d, 1, %d, '2026-03-01 %s', 2, 0, 1);"
    "INSERT INTO CurveData VALUES (%d, %d, 1, %s);" % (cycle_id, cycle_id - 6, time, cycle_id,
                                                       cycle_id, HUMP)
    for cycle_id, time in [(9, "06:01:01.750"), (10, "06:01:33.750"), (11, "06:02:02.750"),
                           (12, "06:02:37.750"), (13, "06:03:05.750")])


@pytest.mark.parametrize("cycle_nr, seconds, t5", [
    (6, 35.0, 157.75),  # back to the device's first cycle
    (7, 28.0, 154.5),   # back to its second
])
def test_t5_spans_the_five_cycles_before_on_the_device(make_db, writer, cycle_nr, seconds, t5):
    store = zelorv.OrvStore(make_db(STORED + LATER_CYCLES))
    store.curve("A-100", "3", cycle_nr, 1).report(**TIMES)
    row, _ = handed_row(writer)
    assert (row["Seconds"], row["T5"]) == (seconds, t5)


def test_times_left_out_fall_back_to_cursor_and_interval(store, writer):
    curve = store.curve("A-100", "3", 1, 1)
    curve.report(**TIMES)
    given, _ = handed_row(writer)
    writer.calls.clear()
    curve.setcursorx(TIMES["t0"])
    curve.setintervalx(TIMES["t1"], TIMES["t2"])
    curve.report()
    assert handed_row(writer)[0] == given
    writer.calls.clear()
    curve.report(t1=0.0)  # each time falls back on its own
    assert handed_row(writer)[0]["CIntegral"] == pytest.approx(curve.getintegral(0.0, 5.0).Integral)


@pytest.mark.parametrize("job, workbook", [
    ("run1", "run1-A-100-3-2.xlsx"),
    (None, "A-100-3-2.xlsx"),
    ("", "-A-100-3-2.xlsx"),
])
def test_workbook_is_named_after_job_and_curve_and_the_sheet_after_the_batch(store, writer, tmp_path,
                                                                             job, workbook):
    folder = str(tmp_path / "reports")
    store.curve("A-100", "3", 2, 2).report(folder, job, **TIMES)
    (args, _), = writer.calls
    assert args[:2] == (os.path.join(folder, workbook), "3")
    assert os.listdir(folder) == []  # the writer writes only on save


@pytest.mark.parametrize("path", [None, ""])
def test_without_a_path_the_workbook_goes_to_the_working_directory(store, writer, tmp_path,
                                                                   monkeypatch, path):
    work = tmp_path / "work"
    work.mkdir()
    monkeypatch.chdir(work)
    store.curve("A-100", "3", 2, 2).report(path, **TIMES)
    (args, _), = writer.calls
    assert args[0] == os.path.join(str(work), "A-100-3-2.xlsx")
    assert os.listdir(work) == []


def test_a_missing_folder_is_made_with_its_parents_before_a_missing_cursor_fails(store, writer, tmp_path):
    folder = tmp_path / "a" / "b"
    with pytest.raises(AttributeError):
        store.curve("A-100", "3", 1, 1).report(str(folder))
    assert folder.is_dir()
    assert writer.calls == []


@pytest.mark.parametrize("job, error", [
    ("run/1", ValueError),
    ("run" + os.sep + "1", ValueError),
    (7, TypeError),
])
def test_a_job_that_cannot_name_a_workbook_fails_before_any_folder_is_made(store, writer, tmp_path,
                                                                           job, error):
    folder = tmp_path / "reports"
    with pytest.raises(error):
        store.curve("A-100", "3", 1, 1).report(str(folder), job, **TIMES)
    assert not folder.exists()
    assert writer.calls == []


@pytest.mark.parametrize("times, argument", [
    (dict(TIMES, t1=float("nan")), "t1"),
    (dict(TIMES, t2=np.nan), "t2"),
])
def test_a_nan_bound_of_the_row_integral_is_named(store, writer, tmp_path, times, argument):
    with pytest.raises(ValueError, match="^%s is NaN" % argument):
        store.curve("A-100", "3", 1, 1).report(str(tmp_path), **times)
    assert writer.calls == []


def test_a_null_time_axis_end_is_named_with_the_channel(make_db, writer, tmp_path):
    null_xrange = STORED.replace("(1, 1, '3', 1, NULL, 6.0, 's', NULL)",
                                 "(1, 1, '3', 1, NULL, NULL, 's', NULL)")
    curve = zelorv.OrvStore(make_db(null_xrange)).curve("A-100", "3", 1, 2)
    with pytest.raises(TypeError, match="^XRange is NULL in the database for channel 2 of batch "
                                        "'3' of order 'A-100'"):
        curve.report(str(tmp_path), **TIMES)
    assert writer.calls == []


# Every output of a curve refuses a NUL in its folder or its name, saying which, before any
# folder is made.
OUTPUTS = {
    "report": lambda curve, path, job: curve.report(path, job, **TIMES),
    "pdf_draw": lambda curve, path, job: curve.pdf_draw(path, job),
    "save_reference": lambda curve, path, job: curve.save_reference(path, job),
}


@pytest.mark.parametrize("output", OUTPUTS)
@pytest.mark.parametrize("folder, job", [("out\0put", None), ("out", "ru\0n")],
                         ids=["path", "job"])
def test_a_nul_in_the_folder_or_the_job_of_an_output_is_named(summary, writer, tmp_path, output,
                                                              folder, job):
    # A curve of the generated database, which holds all that a reference file tells.
    curve = zelorv.OrvStore("sqlite:" + DB_PATH).curve(first_order(summary), "1", 1)
    base = tmp_path / "outputs"
    path = str(base / folder)
    if job is None:
        named = "path %r" % path
    else:
        named = "job 'ru"
    with pytest.raises(ValueError) as refused:
        OUTPUTS[output](curve, path, job)
    message = str(refused.value)
    assert message.startswith(named) and "holds a NUL character" in message, message
    assert not base.exists()
    assert writer.calls == []


def test_report_sets_the_order_number_on_the_record_and_keeps_the_fields(store, writer):
    curve = store.curve("A-100", "3", 1, 1)
    assert "OrderNr" not in curve.record.index
    curve.report(**TIMES)
    assert curve.record["OrderNr"] == "A-100"
    assert zelorv.RuvoReport.zel_fields == FIELDS


def test_save_xlsx_asks_the_class_writer_to_save_once(writer):
    class Own(zelorv.RuvoCurve):
        zel_report = Recorder()

    assert Own.save_xlsx() is None
    assert (Own.zel_report.saves, writer.saves) == ([((1,), {})], [])
    assert zelorv.RuvoCurve.save_xlsx() is None
    assert writer.saves == [((1,), {})]


def test_rows_of_a_batch_reach_one_workbook_sheet(store, monkeypatch, tmp_path):
    monkeypatch.setattr(zelorv.RuvoReport, "zel_report", exceltools.excelwrite())
    for cycle_nr in (1, 2, 2):
        store.curve("A-100", "3", cycle_nr, 1).report(str(tmp_path), "run", **TIMES)
    store.curve("A-100", "3", 2, 2).report(str(tmp_path), "run", **TIMES)
    zelorv.RuvoCurve.save_xlsx()

    rows = list(openpyxl.load_workbook(tmp_path / "run-A-100-3-1.xlsx")["3"].iter_rows(values_only=True))
    trimmed = [[v for v in row if v is not None] for row in rows]
    assert [len(r) for r in trimmed] == [24, 24, 20, 20, 20]
    assert trimmed[0] == FIXED + MAX + VT + INTEGRAL
    assert trimmed[2] == FIXED + VT + INTEGRAL
    assert [r[0] for r in trimmed[1:]] == [7, "CycleID", 8, 8]
    sheet = openpyxl.load_workbook(tmp_path / "run-A-100-3-1.xlsx")["3"]
    assert sheet["E2"].is_date and sheet["E2"].value == datetime.datetime(2026, 3, 1, 6, 0)
    other = openpyxl.load_workbook(tmp_path / "run-A-100-3-2.xlsx")["3"]
    assert [c.value for c in other[1]] == FIXED


def test_one_workbook_per_file_however_its_folder_is_written(store, monkeypatch, tmp_path):
    monkeypatch.setattr(zelorv.RuvoReport, "zel_report", exceltools.excelwrite())
    monkeypatch.chdir(tmp_path)
    (tmp_path / "x").mkdir()
    (tmp_path / "link").symlink_to(tmp_path / "out", target_is_directory=True)
    folders = ("out", "./out", str(tmp_path / "x" / ".." / "out"), "/" + str(tmp_path / "out"),
               "link")
    for cycle_nr, folder in zip((1, 2, 1, 2, 1), folders):
        store.curve("A-100", "3", cycle_nr, 1).report(folder, "run", **TIMES)
    zelorv.RuvoCurve.save_xlsx()

    rows = list(openpyxl.load_workbook(tmp_path / "out" / "run-A-100-3-1.xlsx")["3"]
                .iter_rows(min_col=4, max_col=4, values_only=True))
    assert [r[0] for r in rows if r[0] != "CycleNr"] == [1, 2, 1, 2, 1]
