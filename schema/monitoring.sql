-- The embedded monitoring database: an SQLite stand-in for the monitoring
-- system's SQL Server database (RuVoServices), with the tables and columns
-- that zelorv reads.
--
-- Types: identifiers and counters INTEGER, texts TEXT, measured numbers REAL,
-- date-times DATETIME holding ISO 8601 text with milliseconds
-- ("2026-03-01 08:15:02.250"), the curve samples BLOB (n records of two
-- little-endian float32, x then y).
--
-- The module's statements carry no ORDER BY; SQLite then returns the rows of
-- an indexed lookup in index order, ties in rowid (insertion) order. The
-- indexes below therefore also fix the order a lookup sees: cycles by CycleNr
-- within a batch, channels by ChannelNr, a result's values by ValueNr, EO
-- definitions and results in insertion order (max, vt, integral, threshold).

PRAGMA foreign_keys = ON;

CREATE TABLE Ruvo (
    RuvoID      INTEGER PRIMARY KEY,
    DeviceName  TEXT NOT NULL,      -- the machine the device monitors, e.g. "M7"
    SerialNr    TEXT NOT NULL,
    IPAddress   TEXT
);

CREATE TABLE Article (
    ArticleID   INTEGER PRIMARY KEY,
    ArticleNr   TEXT NOT NULL,
    Description TEXT
);

CREATE TABLE Mold (
    MoldID      INTEGER PRIMARY KEY,
    MoldNr      TEXT NOT NULL,
    Description TEXT,
    Cavities    INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE ProductionOrder (
    ProductionOrderID INTEGER PRIMARY KEY,
    OrderNr           TEXT NOT NULL,   -- "<machine>-<number>", e.g. "M7-240311"
    ArticleID         INTEGER REFERENCES Article (ArticleID),
    GenerationTime    DATETIME
);
CREATE INDEX ix_ProductionOrder_OrderNr ON ProductionOrder (OrderNr);

CREATE TABLE Batch (
    BatchID           INTEGER PRIMARY KEY,
    ProductionOrderID INTEGER NOT NULL REFERENCES ProductionOrder (ProductionOrderID),
    BatchNr           TEXT NOT NULL,   -- "1", "2", ... within the order
    RuvoID            INTEGER REFERENCES Ruvo (RuvoID),
    MoldID            INTEGER REFERENCES Mold (MoldID),
    XRange            REAL,            -- end of the time axis
    XUnit             TEXT,            -- "s"
    GenerationTime    DATETIME
);
CREATE INDEX ix_Batch_Order ON Batch (ProductionOrderID, BatchNr);
CREATE INDEX ix_Batch_Ruvo ON Batch (RuvoID);

CREATE TABLE BatchStatusHistory (
    BatchStatusHistoryID INTEGER PRIMARY KEY,
    BatchID              INTEGER NOT NULL REFERENCES Batch (BatchID),
    StatusID             INTEGER NOT NULL,  -- 1 created, 2 started, 3 finished
    StatusName           TEXT NOT NULL,     -- "created", "started", "finished"
    ChangeTime           DATETIME NOT NULL,
    ChangedBy            TEXT
);
CREATE INDEX ix_BatchStatusHistory_Batch ON BatchStatusHistory (BatchID);

CREATE TABLE ChannelInfo (
    ChannelInfoID INTEGER PRIMARY KEY,
    BatchID       INTEGER NOT NULL REFERENCES Batch (BatchID),
    ChannelNr     INTEGER NOT NULL,
    ChannelName   TEXT,
    Range         REAL,               -- end of the value axis
    Unit          TEXT,               -- "bar"
    UNIQUE (BatchID, ChannelNr)
);

CREATE TABLE CycleData (
    CycleID     INTEGER PRIMARY KEY,  -- increases with Time on every device
    BatchID     INTEGER NOT NULL REFERENCES Batch (BatchID),
    CycleNr     INTEGER NOT NULL,     -- 1..n within the batch
    Time        DATETIME NOT NULL,
    GoodParts   REAL,                 -- parts of this cycle judged good
    BadParts    REAL,                 -- parts of this cycle judged bad
    TotalResult INTEGER NOT NULL,     -- 1 good, 0 bad
    UNIQUE (BatchID, CycleNr)
);

CREATE TABLE CurveData (
    CurveDataID     INTEGER PRIMARY KEY,
    CycleID         INTEGER NOT NULL REFERENCES CycleData (CycleID),
    ChannelNr       INTEGER NOT NULL,
    CurveDataValues BLOB NOT NULL,
    UNIQUE (CycleID, ChannelNr)
);

-- EO definitions per batch and channel. EO_Rtth_Type: 12 max, 1 vt,
-- 18 integral, 1002 horizontal threshold. Columns a kind does not use hold 0
-- (a vt has X2 = X1).
CREATE TABLE ProcessDataStatic (
    ProcessDataStaticID INTEGER PRIMARY KEY,
    BatchID             INTEGER NOT NULL REFERENCES Batch (BatchID),
    ChannelNr           INTEGER NOT NULL,
    EO_Rtth_Id          INTEGER NOT NULL,
    EO_Rtth_Type        INTEGER NOT NULL,
    X1                  REAL,
    X2                  REAL,
    Y1                  REAL,
    Y2                  REAL,
    Limit1              REAL,
    Limit2              REAL
);
CREATE INDEX ix_ProcessDataStatic_Batch ON ProcessDataStatic (BatchID, ChannelNr);

-- One row per cycle, channel and EO proper; EOId is the EO_Rtth_Id.
CREATE TABLE ProcessData_EO (
    ProcessData_EO_ID INTEGER PRIMARY KEY,
    CycleID           INTEGER NOT NULL REFERENCES CycleData (CycleID),
    BatchID           INTEGER NOT NULL REFERENCES Batch (BatchID),
    ChannelNr         INTEGER NOT NULL,
    EOId              INTEGER NOT NULL,
    Result            INTEGER NOT NULL,  -- 1 within limits, 0 not
    XReference1       REAL               -- the cycle's reference time, s
);
CREATE INDEX ix_ProcessData_EO_Cycle ON ProcessData_EO (CycleID, ChannelNr);

-- The measured values of a result, ValueNr 1, 2, ... (max: 1 the maximum,
-- 2 its time counted from XReference1).
CREATE TABLE ProcessValue (
    ProcessValueID    INTEGER PRIMARY KEY,
    ProcessData_EO_ID INTEGER NOT NULL REFERENCES ProcessData_EO (ProcessData_EO_ID),
    ValueNr           INTEGER NOT NULL,
    Value             REAL
);
CREATE INDEX ix_ProcessValue_EO ON ProcessValue (ProcessData_EO_ID, ValueNr);
