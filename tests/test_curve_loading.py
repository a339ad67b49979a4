"""RuvoCurve's identity and loading: the constructor, channel defaults, lazy samples, save."""

import numpy as np
import pytest

import zelorv
from conftest import count_statements, first_order, pdf_pages




def test_constructor_sets_the_identity_in_its_fixed_order(store, summary, db):
    order = first_order(summary)
    curve = zelorv.RuvoCurve(store, order, 2, 5, 2)
    assert list(vars(curve)) == ["orv", "con", "cur", "order_nr", "batch_nr", "cycle_nr", "po_id", "batch_id",
                                 "cycle_id", "channel_nrs", "channel_first", "channel_nr", "curve_id", "record",
                                 "xrange", "xunit", "yrange", "yunit"]
    cycle = store.cycle(order, "2", 5)
    assert (curve.order_nr, curve.batch_nr, curve.cycle_nr) == (order, "2", 5)
    assert (curve.po_id, curve.batch_id, curve.cycle_id) == (cycle.po_id, cycle.batch_id, cycle.cycle_id)
    assert list(curve.channel_nrs) == summary["channel_nrs"] and curve.channel_first == 1
    assert curve.curve_id == db.execute("select CurveDataID from CurveData where CycleID = ? and ChannelNr = 2",
                                        (curve.cycle_id,)).fetchone()[0]
    stored = db.execute("select TotalResult, CycleNr, BatchNr, XRange, XUnit from CycleData join Batch"
                        " on Batch.BatchID = CycleData.BatchID where CycleID = ?", (curve.cycle_id,)).fetchone()
    record = curve.record
    assert (record["TotalResult"], record.CycleNr, record["BatchNr"]) == stored[:3]
    assert list(record.index).count("BatchID") == 2
    assert (curve.xrange, curve.xunit) == stored[3:]
    channel = db.execute("select Range, Unit from ChannelInfo where BatchID = ? and ChannelNr = 2",
                         (curve.batch_id,)).fetchone()
    assert (curve.yrange, curve.yunit) == channel == curve.getyrange()
    assert not hasattr(curve, "data")


@pytest.mark.parametrize("given, channel", [((), 1), ((None,), 1), ((0,), 1), ((2,), 2)])
def test_channel_defaults_to_the_first_of_the_batch(store, summary, given, channel):
    curve = store.curve(first_order(summary), "1", 3, *given)
    assert curve.channel_nr == channel
    assert curve.curve_id == store.getcurveid(first_order(summary), "1", 3, channel)


@pytest.mark.parametrize("channel, error", [(9, IndexError), ("2", TypeError)])
def test_a_channel_without_a_curve_fails_at_the_curve_lookup(store, summary, channel, error):
    with pytest.raises(error):
        store.curve(first_order(summary), "1", 3, channel)


def test_the_store_channel_idx_picks_the_default_channel(summary):
    store = zelorv.OrvStore(zelorv.OrvStore.host)
    store.channel_idx = 1
    curve = store.curve(first_order(summary), "1", 3)
    assert (curve.channel_first, curve.channel_nr) == (2, 2)


CHANNELS = """
    INSERT INTO ProductionOrder VALUES (1, 'A-1', NULL, NULL);
    INSERT INTO Batch VALUES (1, 1, '1', NULL, NULL, 10.0, 's', NULL);
    INSERT INTO CycleData VALUES (1, 1, 1, '2026-03-01 06:00:00.000', 1, 0, 1);
    INSERT INTO CurveData VALUES (1, 1, 3, X'');
"""


@pytest.mark.parametrize("channel_info, channel, error", [
    ("", None, IndexError),
    ("INSERT INTO ChannelInfo VALUES (1, 1, 1, 'Cavity 1', 1000.0, 'bar');", 3, StopIteration),
])
def test_missing_channel_rows(make_db, channel_info, channel, error):
    store = zelorv.OrvStore(make_db(CHANNELS + channel_info))
    with pytest.raises(error):
        store.curve("A-1", "1", 1, channel)


@pytest.mark.parametrize("axis, ends, error, message", [
    ("getxrange", (10.0, "s", "extra"), ValueError, r"too many values to unpack \(expected 2\)"),
    ("getyrange", (1000.0,), ValueError, r"not enough values to unpack \(expected 2, got 1\)"),
    ("getxrange", 10.0, TypeError, "cannot unpack non-iterable float object"),
])
def test_axis_ends_that_are_not_a_pair_fail_to_unpack(store, summary, axis, ends, error, message):
    Curve = type("Curve", (zelorv.RuvoCurve,), {axis: lambda self: ends})
    with pytest.raises(error, match=message):
        Curve(store, first_order(summary), "1", 1)


def test_getdata_asks_the_database_once(store, summary, db):
    curve = store.curve(first_order(summary), "1", 4, 2)
    seen = count_statements(store.con)
    data = curve.getdata()
    assert len(seen) == 4
    assert curve.getdata() is data and curve.data is data and len(seen) == 4
    blob = db.execute("select CurveDataValues from CurveData where CurveDataID = ?", (curve.curve_id,)).fetchone()[0]
    np.testing.assert_array_equal(data.to_numpy(), np.frombuffer(blob, "<f4").reshape(-1, 2))


def test_getdata_keeps_data_set_by_the_caller_and_retries_after_a_failure(store, summary):
    curve = store.curve(first_order(summary), "1", 4)
    mine = object()
    curve.data = mine
    seen = count_statements(store.con)
    assert curve.getdata() is mine and seen == []

    other = store.curve(first_order(summary), "1", 4)

    def broken():
        raise ValueError("unreadable samples")

    other.getcurvedata = broken
    with pytest.raises(ValueError):
        other.getdata()
    assert not hasattr(other, "data")
    del other.getcurvedata
    assert len(other.getdata()) > 0


def test_calling_a_curve_gives_the_same_cycle_on_another_channel(store, summary):
    curve = store.curve(first_order(summary), "2", 6, 1)
    data = curve.getdata()
    other = curve(2)
    assert type(other) is zelorv.RuvoCurve and other is not curve
    assert (other.cycle_id, other.channel_nr, curve.channel_nr) == (curve.cycle_id, 2, 1)
    assert curve.data is data and not hasattr(other, "data")
    assert curve(0).channel_nr == 1


def test_save_closes_the_pdfs_then_saves_the_workbooks(store, summary, tmp_path, monkeypatch):
    monkeypatch.setattr(zelorv.RuvoDraw, "zel_pdfs", {})
    curve = zelorv.RuvoCurve(store, first_order(summary), "1", 1)
    pdfs = [tmp_path / ("%s.pdf" % curve.getjobname())]
    calls = []

    class Writer:
        """The report writer, noting what the documents look like when it writes its workbooks."""

        def save(self, *args):
            calls.append((args, dict(zelorv.RuvoDraw.zel_pdfs), [pdf_pages(p) for p in pdfs]))

    monkeypatch.setattr(zelorv.RuvoReport, "zel_report", Writer())
    curve.getpdfhandle(str(tmp_path)).savefig(zelorv.plt.figure())
    zelorv.plt.close("all")
    assert zelorv.RuvoCurve.save() is None
    assert calls == [((1,), {}, [1])]
    curve.save()
    assert calls[1:] == [((1,), {}, [1])]
