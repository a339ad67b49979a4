"""A hand-made monitoring database of one batch whose stored EO results the tests check by hand.

Order A-100, batch "3" on device M7, time axis to 6 s, channels 1 and 2. Cycle 1 (CycleID 7, good)
and cycle 2 (CycleID 8, 31.25 s later, bad); every curve holds the same seven samples, HUMP_X and
HUMP_Y. What each curve has stored:

    cycle 1, channel 1: max 812.5 at 0.42 after XReference1 1.5 (window 0.5..1.7), vt 412.5 at
                        2.6 s, integral 123.25 over 1.1..5.1 (limits 100..150, verdict 0)
    cycle 1, channel 2: vt 50.0 at 3.0 s, integral 60.0 over 0.5..4.5
    cycle 2, channel 1: vt 7.0 at 4.0 s (a second vt definition), integral 8.0 over 1.1..5.1
    cycle 2, channel 2: nothing
"""
import struct

HUMP_X = [0, 1, 2, 3, 4, 5, 6]
HUMP_Y = [0, 2, 8, 10, 10, 3, 0]


def samples_literal(x, y):
    """The samples as the blob literal of CurveDataValues: little-endian float32 pairs x, y."""
    pairs = [v for xy in zip(x, y) for v in xy]
    return "X'%s'" % struct.pack("<%df" % len(pairs), *pairs).hex()


HUMP = samples_literal(HUMP_X, HUMP_Y)

STORED = """
    INSERT INTO Ruvo VALUES (1, 'M7', 'S-1', NULL);
    INSERT INTO ProductionOrder VALUES (1, 'A-100', NULL, NULL);
    INSERT INTO Batch VALUES (1, 1, '3', 1, NULL, 6.0, 's', NULL);
    INSERT INTO ChannelInfo VALUES (1, 1, 1, 'Cavity 1', 1000.0, 'bar');
    INSERT INTO ChannelInfo VALUES (2, 1, 2, 'Cavity 2', 1000.0, 'bar');
    INSERT INTO CycleData VALUES (7, 1, 1, '2026-03-01 06:00:00.000', 2, 0, 1);
    INSERT INTO CycleData VALUES (8, 1, 2, '2026-03-01 06:00:31.250', 0, 2, 0);
    INSERT INTO CurveData VALUES (1, 7, 1, {hump});
    INSERT INTO CurveData VALUES (2, 7, 2, {hump});
    INSERT INTO CurveData VALUES (3, 8, 1, {hump});
    INSERT INTO CurveData VALUES (4, 8, 2, {hump});
    INSERT INTO ProcessDataStatic VALUES (1, 1, 1, 1, 12, 0.5, 1.7, 300.0, 900.0, 0, 0);
    INSERT INTO ProcessDataStatic VALUES (2, 1, 1, 2, 1, 2.6, 2.6, 200.0, 600.0, 0, 0);
    INSERT INTO ProcessDataStatic VALUES (3, 1, 1, 3, 18, 1.1, 5.1, 0, 0, 100.0, 150.0);
    INSERT INTO ProcessDataStatic VALUES (4, 1, 1, 5, 1, 4.0, 4.0, 1.0, 9.0, 0, 0);
    INSERT INTO ProcessDataStatic VALUES (5, 1, 2, 2, 1, 3.0, 3.0, 20.0, 80.0, 0, 0);
    INSERT INTO ProcessDataStatic VALUES (6, 1, 2, 3, 18, 0.5, 4.5, 0, 0, 40.0, 70.0);
    INSERT INTO ProcessData_EO VALUES (1, 7, 1, 1, 1, 1, 1.5);
    INSERT INTO ProcessData_EO VALUES (2, 7, 1, 1, 2, 1, 1.5);
    INSERT INTO ProcessData_EO VALUES (3, 7, 1, 1, 3, 0, 1.5);
    INSERT INTO ProcessData_EO VALUES (4, 7, 1, 2, 2, 1, 0.0);
    INSERT INTO ProcessData_EO VALUES (5, 7, 1, 2, 3, 1, 0.0);
    INSERT INTO ProcessData_EO VALUES (6, 8, 1, 1, 5, 1, 0.0);
    INSERT INTO ProcessData_EO VALUES (7, 8, 1, 1, 3, 1, 0.0);
    INSERT INTO ProcessValue VALUES (1, 1, 1, 812.5);
    INSERT INTO ProcessValue VALUES (2, 1, 2, 0.42);
    INSERT INTO ProcessValue VALUES (3, 2, 1, 412.5);
    INSERT INTO ProcessValue VALUES (4, 3, 1, 123.25);
    INSERT INTO ProcessValue VALUES (5, 4, 1, 50.0);
    INSERT INTO ProcessValue VALUES (6, 5, 1, 60.0);
    INSERT INTO ProcessValue VALUES (7, 6, 1, 7.0);
    INSERT INTO ProcessValue VALUES (8, 7, 1, 8.0);
""".format(hump=HUMP)
