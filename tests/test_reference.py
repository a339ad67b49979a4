"""The information block of a curve and its reference-curve file."""

import os
import re
import struct
import sys

import pytest

import zelorv
from conftest import count_statements

SMALL = [(0.0, 0.0), (0.5, 10.1), (1.0, 40.0), (1.5, 87.3), (2.0, 80.0), (2.5, 87.5), (3.0, 20.0)]
LONG = [(i * 0.005, 100.0 * (i % 200) / 200) for i in range(2000)]


def blob(samples):
    return struct.pack("<%df" % (2 * len(samples)), *[v for pair in samples for v in pair]).hex()


# Order M9-1, batch 3 of device M9 and mold WZ-7; channel 1 holds the small curve (range 500,
# peak 87.5 at 2.5 s), channel 2 a curve of 2 000 samples. The article description carries a
# percent sign, which an INI parser that interpolates would refuse to read back.
ROWS = {
    "ruvo": "INSERT INTO Ruvo VALUES (4, 'M9', 'RV-2021-0099', NULL);",
    "article": "INSERT INTO Article VALUES (5, 'A-100', 'Lid PA6 30% GF');",
    "mold": "INSERT INTO Mold VALUES (6, 'WZ-7', 'Lid, 4 cavities', 4);",
    "order": "INSERT INTO ProductionOrder VALUES (1, 'M9-1', 5, '2026-03-01 05:00:00.750');",
    "batch": "INSERT INTO Batch VALUES (2, 1, '3', 4, 6, 12.5, 's', '2026-03-01 06:00:09.125');",
    "rest": """
        INSERT INTO ChannelInfo VALUES (1, 2, 1, 'p1', 500, 'bar');
        INSERT INTO ChannelInfo VALUES (2, 2, 2, 'p2', 800, 'bar');
        INSERT INTO CycleData VALUES (1, 2, 1, '2026-03-01 06:01:00.000', 1, 0, 1);
        INSERT INTO CurveData VALUES (1, 1, 1, X'%s');
        INSERT INTO CurveData VALUES (2, 1, 2, X'%s');
    """ % (blob(SMALL), blob(LONG)),
}


def curve_of(make_db, channel=1, **changed):
    """The curve of cycle 1 of batch 3 of order M9-1, with some of the rows above replaced."""
    rows = dict(ROWS, **changed)
    # Without the foreign-key checks a row can be left out.
    store = zelorv.OrvStore(make_db("PRAGMA foreign_keys = OFF;" + "".join(rows.values())))
    return store.curve("M9-1", "3", 1, channel)


@pytest.fixture
def curve(make_db):
    return curve_of(make_db)


BLOCK = [
    ("ordernr", "M9-1"),
    ("ordername", "3"),
    ("productionordercreationtime", "2026-03-01 05:00:00"),
    ("articlenr", "A-100"),
    ("articledescription", "Lid PA6 30% GF"),
    ("batchcreationtime", "2026-03-01 06:00:09"),
    ("xrangeend", "12.50"),
    ("moldnr", "WZ-7"),
    ("molddescription", "Lid, 4 cavities"),
    ("ruvoname", "M9"),
    ("ruvoserialnr", "RV-2021-0099"),
    ("description", ""),
    ("rangeymax", "500.00"),
    ("numberofpoints", "7"),
    ("ymax", "87.50"),
    ("timeatymax", "2.50"),
    ("channelnr", "1"),
]

HEADER = """Trivane RuVo Reference Curve



Description,Values
OrderNr,M9-1
OrderName,3
ProductionStatusName,production
ProductionOrderCreator,RuVo
ProductionOrderCreationTime,2026-03-01 05:00:00
ArticleNr,A-100
ArticleDescription,Lid PA6 30% GF
BatchNr,
BatchCreator,RuVo
BatchCreationTime,2026-03-01 06:00:09
BatchStatusName,started
NumberOfEO,0
XRangeBegin,0
XRangeEnd,12.50
XUnit,s
MoldNr,WZ-7
MoldDescription,Lid, 4 cavities
RuvoName,M9
RuvoSerialNr,RV-2021-0099
RuvoIP,192.168.100.10
RuvoTypeName,RuVo Injection
RuvoTypeVersion,V x.x.x
DBVersion,V 2.1.0
DBBuild,10
NumberOfCycles,1
GoodCycles,1
BadCycles,0




Remark,_
CycleNr,1
ChannelNr,1
PartNumber,
Description,
RangeYMin,0
RangeYMax,500.00
YMin,0.000000
TimeatYMin,0.000000
YMax,87.50
TimeatYMax,2.50
NumberOfPoints,7
s,bar
"""

# The float32 samples as stored: 10.1 and 87.3 are not exact in 32 bits, and 87.3 shows it.
SAMPLE_LINES = """0.000000,0.000000
0.500000,10.100000
1.000000,40.000000
1.500000,87.300003
2.000000,80.000000
2.500000,87.500000
3.000000,20.000000
"""


def test_information_block_holds_the_curve_rows_in_order(curve):
    document = curve.get_information()
    assert document.sections() == []
    assert list(document.defaults().items()) == [("host", curve.orv.host)] + BLOCK
    assert list(curve.info.items()) == list(document.defaults().items())


@pytest.mark.parametrize("rows, field, value", [
    # A description typed on two lines would otherwise add a key that shadows a later one.
    ({"article": "INSERT INTO Article VALUES (5, 'A-100', 'Lid' || char(10) || 'NumberOfPoints = 0');"},
     "ArticleDescription", "Lid NumberOfPoints = 0"),
    # ... or open a section, which hides every later key of the block.
    ({"mold": "INSERT INTO Mold VALUES (6, 'WZ-7', 'Lid' || char(13, 10) || '[Mold]', 4);"},
     "MoldDescription", "Lid  [Mold]"),
    ({"ruvo": "INSERT INTO Ruvo VALUES (4, 'M9' || char(13) || 'YMax = 1', 'RV-2021-0099', NULL);"},
     "RuvoName", "M9 YMax = 1"),
], ids=["LF", "CRLF", "CR"])
def test_a_database_text_with_line_breaks_keeps_to_its_line(make_db, tmp_path, rows, field, value):
    curve = curve_of(make_db, **rows)
    block = dict(BLOCK, **{field.lower(): value})
    assert list(curve.get_information().defaults().items()) == [("host", curve.orv.host)] + list(
        block.items())
    curve.save_reference(str(tmp_path))
    with open(tmp_path / "M9-1-3-1.csv", newline="") as f:
        lines = f.read().split("\n")
    header = [field + "," + value if line.startswith(field + ",") else line
              for line in HEADER.splitlines()]
    assert lines == header + SAMPLE_LINES.split("\n")


def test_reference_text_is_the_filled_header_then_the_samples(curve):
    text, name = curve.get_reference()
    assert text.splitlines()[:49] == HEADER.splitlines()
    assert text == HEADER + SAMPLE_LINES
    assert name == "M9-1-3-1"


def test_a_long_curve_gives_a_line_per_sample_each_ended(make_db):
    text, _ = curve_of(make_db, channel=2).get_reference()
    lines = text.split("\n")
    assert len(lines) == 49 + 2000 + 1 and lines[-1] == ""
    assert lines[47] == "NumberOfPoints,2000" and lines[42] == "RangeYMax,800.00"
    assert all(re.fullmatch(r"\d+\.\d{6},\d+\.\d{6}", line) for line in lines[49:-1])
    assert lines[49 + 1999] == "9.995000,99.500000"


def test_the_template_is_read_from_the_module_at_the_call(curve, monkeypatch):
    monkeypatch.setattr(zelorv, "reference_s", "Order {ordernr} of {articlenr}")
    text, _ = curve.get_reference()
    assert text == "Order M9-1 of A-100\n" + SAMPLE_LINES


@pytest.mark.parametrize("job, name", [
    (None, "M9-1-3-1"),
    ("", "M9-1-3-1"),
    (0, "M9-1-3-1"),
    ("run7", "run7-M9-1-3-1"),
    (12, "12-M9-1-3-1"),
])
def test_file_name_puts_a_job_in_front_only_when_there_is_one(curve, tmp_path, job, name):
    assert curve.get_reference(job)[1] == name
    curve.save_reference(str(tmp_path / "out"), job)
    assert os.listdir(tmp_path / "out") == [name + ".csv"]


@pytest.mark.parametrize("folder", [None, "", "out", os.path.join("new", "deeper")])
def test_save_reference_writes_into_its_folder_made_as_needed(curve, tmp_path, monkeypatch, folder):
    monkeypatch.chdir(tmp_path)
    target = tmp_path / (folder or "") / "M9-1-3-1.csv"
    curve.save_reference(folder)
    assert target.read_text() == HEADER + SAMPLE_LINES


def test_save_reference_replaces_an_existing_file(curve, tmp_path):
    target = tmp_path / "M9-1-3-1.csv"
    target.write_text("an older and much longer reference file\n" * 100)
    curve.save_reference(tmp_path)
    assert target.read_text() == HEADER + SAMPLE_LINES


@pytest.mark.parametrize("call", [
    lambda c: c.get_information(),
    lambda c: c.get_reference(),
    lambda c, folder=None: c.save_reference(folder),
])
def test_each_call_sets_info_anew(curve, tmp_path, monkeypatch, call):
    monkeypatch.chdir(tmp_path)
    curve.info = {"ordernr": "stale"}
    call(curve)
    assert list(curve.info.items()) == [("host", curve.orv.host)] + BLOCK


# (rows replaced, error): a null identifier fails where it becomes the next statement's number,
# a missing row with IndexError.
BROKEN = [
    ({"order": "INSERT INTO ProductionOrder VALUES (1, 'M9-1', NULL, NULL);"}, TypeError),
    ({"batch": "INSERT INTO Batch VALUES (2, 1, '3', 4, NULL, 12.5, 's', NULL);"}, TypeError),
    ({"batch": "INSERT INTO Batch VALUES (2, 1, '3', NULL, 6, 12.5, 's', NULL);"}, TypeError),
    ({"article": ""}, IndexError),
    ({"mold": ""}, IndexError),
    ({"ruvo": ""}, IndexError),
]


@pytest.mark.parametrize("rows, error", BROKEN)
def test_a_failing_statement_restores_stdout_and_writes_nothing(make_db, tmp_path, capsys, rows, error):
    curve = curve_of(make_db, **rows)
    before = sys.stdout
    for call in (curve.get_information, curve.get_reference,
                 lambda: curve.save_reference(str(tmp_path / "out"))):
        with pytest.raises(error):
            call()
        assert sys.stdout is before
    assert capsys.readouterr().out == ""
    assert not hasattr(curve, "info")
    assert os.listdir(tmp_path) == ["small.sqlite"]


@pytest.mark.parametrize("rows, column", [
    ({"batch": "INSERT INTO Batch VALUES (2, 1, '3', 4, 6, NULL, 's', NULL);"}, "XRange"),
    ({"rest": ROWS["rest"].replace("'p1', 500,", "'p1', NULL,")}, "Range"),
], ids=["XRange", "Range"])
def test_a_null_axis_end_is_named_with_its_channel(make_db, tmp_path, rows, column):
    curve = curve_of(make_db, **rows)
    for call in (curve.get_information, lambda: curve.save_reference(str(tmp_path / "out"))):
        with pytest.raises(TypeError, match="^%s is NULL in the database for channel 1 of batch "
                                            "'3' of order 'M9-1'" % column):
            call()
    assert os.listdir(tmp_path) == ["small.sqlite"]


@pytest.mark.parametrize("job", ["a/b", "a\\b", "../up"])
def test_a_name_that_would_leave_its_folder_is_refused_before_anything_is_made(curve, tmp_path, job):
    with pytest.raises(ValueError, match=re.escape(repr(job + "-M9-1-3-1"))):
        curve.save_reference(str(tmp_path / "out"), job)
    assert os.listdir(tmp_path) == ["small.sqlite"]


def test_a_handle_that_is_no_curve_reads_the_database_then_fails_at_the_curve_lines(curve, capsys):
    cycle = curve.orv.cycle("M9-1", "3", 1)
    seen = count_statements(cycle.con)
    before = sys.stdout
    for operation in ("get_information", "get_reference", "save_reference"):
        seen.clear()
        with pytest.raises(AttributeError, match="getyrange"):
            getattr(cycle, operation)()
        assert seen == ["select * from ProductionOrder where ProductionOrderID=1",
                        "select * from Article where ArticleID=5",
                        "select * from Batch where BatchID=2",
                        "select * from Mold where MoldID=6",
                        "select * from Ruvo where RuvoID=4"]
        assert sys.stdout is before
    assert capsys.readouterr().out == ""
    assert not hasattr(cycle, "info")
