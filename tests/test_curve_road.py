"""A curve taken from the database end to end: loaded by its numbers, analysed against the
results the monitoring system stored for it, and given a reference curve through the store."""
import numpy as np
import pytest



def stored_eo(db, cycle_id, channel, eo_id):
    """(definition row, values) of one stored EO result of a cycle and channel."""
    row = db.execute("select ProcessData_EO_ID, BatchID from ProcessData_EO where CycleID = ?"
                     " and ChannelNr = ? and EOId = ?", (cycle_id, channel, eo_id)).fetchone()
    static = db.execute("select X1, X2 from ProcessDataStatic where BatchID = ? and ChannelNr = ?"
                        " and EO_Rtth_Id = ? and EO_Rtth_Type < 1000",
                        (row[1], channel, eo_id)).fetchone()
    values = [v for v, in db.execute("select Value from ProcessValue where ProcessData_EO_ID = ?",
                                     (row[0],))]
    return static, values


@pytest.mark.parametrize("batch_nr, cycle_nr, channel", [("1", 1, 1), ("2", 7, 2), ("1", 12, 2)])
def test_values_agree_with_the_stored_eo_results(store, summary, db, batch_nr, cycle_nr, channel):
    curve = store.curve(summary["order_nrs"][1], batch_nr, cycle_nr, channel)
    (vt_time, _), (vt,) = stored_eo(db, curve.cycle_id, channel, 2)
    (ta, tb), (integral,) = stored_eo(db, curve.cycle_id, channel, 3)
    assert curve.getvt(vt_time).Vt == pytest.approx(vt, rel=1e-12)
    assert curve.getintegral(ta, tb).Integral == pytest.approx(integral, rel=1e-10)
    curve.setcursorx(vt_time)
    curve.setintervalx(ta, tb)
    ypeak, pchip, cintegral = curve.getfeature()
    assert (pchip, cintegral) == pytest.approx((vt, integral), rel=1e-10)
    assert ypeak == curve.data["Y"].max()


def test_setreference_by_cycle_id_stays_on_this_channel(store, summary):
    curve = store.curve(summary["order_nrs"][0], "1", 4, 2)
    other = store.cycle(summary["order_nrs"][0], "2", 3)
    reference = curve.setreference(int(other.cycle_id))
    assert curve.reference is reference
    assert (reference.cycle_id, reference.channel_nr) == (other.cycle_id, 2)
    # The same number as numpy gives it selects no cycle: the store comes back, and asking it
    # for a curve of one channel alone fails; the reference stays as it was.
    with pytest.raises(TypeError):
        curve.setreference(np.int64(other.cycle_id))
    assert curve.reference is reference
    by_numbers = curve.setreference(summary["order_nrs"][0], "2", 3, 1)
    assert (by_numbers.cycle_id, by_numbers.channel_nr) == (other.cycle_id, 2)


def test_the_walk_from_an_order_number_to_samples(store, summary, db):
    order = store(summary["order_nrs"][0])
    batch = order.batch("2")
    cycle = batch.lastcycle()
    curve = cycle.firstcurve()
    blob = db.execute("select CurveDataValues from CurveData where CycleID = ? and ChannelNr = ?",
                      (curve.cycle_id, int(curve.channel_nr))).fetchone()[0]
    expected = np.frombuffer(blob, "<f4").reshape(-1, 2)
    data = curve.getdata()
    assert data["X"].dtype == np.float32 and np.array_equal(data[["X", "Y"]].to_numpy(), expected)
    assert store(int(curve.cycle_id), 2).cycle_id == curve.cycle_id
    points = curve.getkeypoints(5.0)
    assert list(points.columns) == ["X", "Y"] and 2 < len(points) < len(data)
