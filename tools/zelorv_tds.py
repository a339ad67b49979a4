#!/usr/bin/python3
"""Stand-in for the monitoring system's database server, for trying the production path here.

Serves one monitoring database file (the embedded kind, schema/monitoring.sql) read-only over the
server's wire protocol (TDS 7.2 and later) on loopback, so that the real SQL Server client
(pymssql over FreeTDS) and the module's own connection step run end to end:

- the instance lookup a client does for "<host>\\OrvStore" (UDP port 1434 of the same address),
  answered with this server's TCP port; another instance name gets no answer;
- pre-login (encryption not supported, so no TLS), login as "sa" with the password held in an
  environment variable and the database "RuVoServices", and SQL batches;
- result columns typed as the server types the monitoring tables: int/bigint, float, nvarchar,
  varbinary (max beyond 8 000 bytes), datetime (kept to 1/300 s, as the server keeps it);
- the few T-SQL forms the module and its client send (SELECT TOP n, N'...' texts, 0x... binary
  literals, the session's SET, USE and transaction statements), translated for SQLite.

    /usr/bin/python3 tools/zelorv_tds.py --db FILE --password-env VAR [--port N] [--address A]

Prints the TCP port once it listens; stops on SIGTERM or SIGINT. The password is never printed.
Only statements that read are run; the file is opened read-only.
"""

import argparse
import datetime
import hmac
import os
import re
import signal
import socketserver
import sqlite3
import struct
import sys
import threading

INSTANCE = "OrvStore"
DATABASE = "RuVoServices"
USER = "sa"
BROWSER_PORT = 1434

# Packet types
SQL_BATCH, PRE_TDS7_LOGIN, RESPONSE, ATTENTION, LOGIN7, PRELOGIN = 0x01, 0x02, 0x04, 0x06, 0x10, 0x12
# Tokens
COLMETADATA, ROW, DONE, ERROR, ENVCHANGE, LOGINACK = 0x81, 0xD1, 0xFD, 0xAA, 0xE3, 0xAD
DONE_FINAL, DONE_ERROR, DONE_COUNT, DONE_ATTN = 0x00, 0x02, 0x10, 0x20
CMD_SELECT = 0xC1
# Column types
INTN, FLTN, DATETIMN, NVARCHAR, VARBINARY = 0x26, 0x6D, 0x6F, 0xE7, 0xA5
COLLATION = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])  # Latin1_General_CI_AS
MAX_INLINE = 8000  # bytes of a non-max varchar or varbinary column
PLP_NULL = 0xFFFFFFFFFFFFFFFF

TDS72 = 0x72000000
EPOCH = datetime.datetime(1900, 1, 1)
LOGIN_FAILED = 18456
CANNOT_OPEN_DATABASE = 4060


class Refused(Exception):
    """A statement the server does not run; its text goes back as the error message."""

    def __init__(self, message, number=102):
        super().__init__(message)
        self.number = number


def b_varchar(text):
    data = text.encode("utf-16-le")
    return bytes([len(text)]) + data


def us_varchar(text):
    return struct.pack("<H", len(text)) + text.encode("utf-16-le")


# --- SQL --------------------------------------------------------------------------------------

# Texts and quoted names, whose contents are never translated.
_LITERAL = re.compile(r"(?:(?<![\w$@#])[nN](?='))?'(?:[^']|'')*'|\"(?:[^\"]|\"\")*\"|\[[^\]]*\]")
_BINARY = re.compile(r"(?<![\w$@#])0[xX]([0-9a-fA-F]*)(?![\w$@#])")
_TOP = re.compile(r"^\s*select\s+top\s*(?:\(\s*(\d+)\s*\)|(\d+)(?=\s))\s*", re.IGNORECASE | re.DOTALL)
_SESSION = re.compile(
    r"^\s*(set\s|use\s|begin\s+tran|commit|rollback|save\s+tran"
    r"|if\s+@@trancount\s*>\s*0\s+(commit|rollback))", re.IGNORECASE)


def _outside_literals(sql, change):
    """`sql` with `change` applied to each stretch outside texts and quoted names; N'..' -> '..'."""
    out, pos = [], 0
    for m in _LITERAL.finditer(sql):
        out.append(change(sql[pos:m.start()]))
        literal = m.group(0)
        out.append(literal[1:] if literal[0] in "nN" else literal)
        pos = m.end()
    out.append(change(sql[pos:]))
    return "".join(out)


def translate(sql):
    """The SQLite form of a T-SQL statement of the forms the module sends."""
    top = _TOP.match(sql)
    limit = None
    if top:
        limit = top.group(1) or top.group(2)
        sql = "SELECT " + sql[top.end():]
    sql = _outside_literals(sql, lambda s: _BINARY.sub(lambda m: "X'%s'" % m.group(1), s))
    if limit is not None:
        sql = sql.rstrip().rstrip(";") + " LIMIT " + limit
    return sql


def split_batch(text):
    """The statements of a batch, split at semicolons and line ends outside texts: enough for the
    session batches a client sends; a query of the module arrives as one statement."""
    marked = _outside_literals(text, lambda s: re.sub(r"[;\n]", "\0", s))
    return [s.strip() for s in marked.split("\0") if s.strip()]


def is_session_statement(statement):
    return bool(_SESSION.match(statement))


# --- Column types -----------------------------------------------------------------------------

def declared_types(con):
    """Column name (lower case) -> declared type, over every table of the database."""
    types = {}
    tables = [r[0] for r in con.execute("SELECT name FROM sqlite_master WHERE type = 'table'")]
    for table in tables:
        for _, name, decl, *_ in con.execute("PRAGMA table_info(%s)" % quote_name(table)):
            types.setdefault(name.lower(), (decl or "").upper())
    return types


def quote_name(name):
    return '"' + name.replace('"', '""') + '"'


def kind_of(declared, values):
    """The server type of a column: by its declared type, else by the values it holds."""
    if declared:
        if "INT" in declared:
            return "int"
        if any(k in declared for k in ("REAL", "FLOA", "DOUB", "NUM", "DEC")):
            return "float"
        if "DATE" in declared or "TIME" in declared:
            return "datetime"
        if "BLOB" in declared or "BINARY" in declared:
            return "binary"
        if any(k in declared for k in ("CHAR", "TEXT", "CLOB")):
            return "text"
    present = [v for v in values if v is not None]
    if present and all(isinstance(v, int) for v in present):
        return "int"
    if present and all(isinstance(v, (int, float)) for v in present):
        return "float"
    if present and all(isinstance(v, bytes) for v in present):
        return "binary"
    if present:
        return "text"
    return "int"


class Column:
    """One result column: its server type and how its values are written."""

    def __init__(self, name, kind, values):
        self.name, self.kind = name, kind
        self.width = 4
        self.max = False
        if kind == "int":
            ints = [v for v in values if v is not None]
            if any(not isinstance(v, int) for v in ints):
                raise Refused("Conversion failed for a value of column '%s'." % name, 245)
            if any(not -2**31 <= v < 2**31 for v in ints):
                self.width = 8
        elif kind in ("text", "binary"):
            longest = max((len(self.encoded(v)) for v in values if v is not None), default=0)
            self.max = longest > MAX_INLINE

    def encoded(self, value):
        if self.kind == "text":
            return str(value).encode("utf-16-le", "surrogatepass")
        if isinstance(value, str):
            return value.encode("utf-8", "surrogatepass")
        return bytes(value)

    def metadata(self, version):
        user_type = struct.pack("<I" if version >= TDS72 else "<H", 0)
        flags = struct.pack("<H", 0x0001)  # nullable
        if self.kind == "int":
            info = bytes([INTN, self.width])
        elif self.kind == "float":
            info = bytes([FLTN, 8])
        elif self.kind == "datetime":
            info = bytes([DATETIMN, 8])
        elif self.kind == "text":
            info = bytes([NVARCHAR]) + struct.pack("<H", 0xFFFF if self.max else MAX_INLINE) + COLLATION
        else:
            info = bytes([VARBINARY]) + struct.pack("<H", 0xFFFF if self.max else MAX_INLINE)
        return user_type + flags + info + b_varchar(self.name)

    def value(self, v):
        if self.kind == "int":
            return b"\x00" if v is None else bytes([self.width]) + v.to_bytes(self.width, "little", signed=True)
        if self.kind == "float":
            if v is None:
                return b"\x00"
            try:
                return b"\x08" + struct.pack("<d", float(v))
            except (TypeError, ValueError):
                raise Refused("Error converting data type to float in column '%s'." % self.name, 8114)
        if self.kind == "datetime":
            return b"\x00" if v is None else b"\x08" + datetime_bytes(v, self.name)
        if v is None:
            return struct.pack("<Q", PLP_NULL) if self.max else b"\xff\xff"
        data = self.encoded(v)
        if not self.max:
            return struct.pack("<H", len(data)) + data
        chunk = struct.pack("<I", len(data)) + data if data else b""
        return struct.pack("<Q", len(data)) + chunk + struct.pack("<I", 0)


def datetime_bytes(value, column):
    """The server's datetime: days since 1900-01-01 and 1/300 s ticks since midnight, rounded."""
    if isinstance(value, bytes):
        value = value.decode("ascii", "replace")
    try:
        t = value if isinstance(value, datetime.datetime) else datetime.datetime.fromisoformat(str(value))
    except ValueError:
        raise Refused("Conversion failed when converting date and/or time in column '%s'." % column, 241)
    delta = t - EPOCH
    micro = delta.seconds * 1_000_000 + delta.microseconds
    ticks = (micro * 300 + 500_000) // 1_000_000
    days = delta.days
    if ticks >= 300 * 86400:
        days, ticks = days + 1, ticks - 300 * 86400
    return struct.pack("<iI", days, ticks)


# --- Tokens -----------------------------------------------------------------------------------

def done(status, count=0, version=TDS72, cmd=0):
    return bytes([DONE]) + struct.pack("<HH", status, cmd) + struct.pack(
        "<Q" if version >= TDS72 else "<I", count)


def error_token(number, message, version, state=1, severity=16):
    line = struct.pack("<I" if version >= TDS72 else "<H", 1)
    body = struct.pack("<iBB", number, state, severity) + us_varchar(message) + \
        b_varchar("ORVSTORE") + b_varchar("") + line
    return bytes([ERROR]) + struct.pack("<H", len(body)) + body


def envchange(kind, new, old):
    body = bytes([kind]) + b_varchar(new) + b_varchar(old)
    return bytes([ENVCHANGE]) + struct.pack("<H", len(body)) + body


def loginack(version):
    body = bytes([1]) + struct.pack(">I", version) + b_varchar("Microsoft SQL Server") + \
        bytes([15, 0, 0x07, 0xD0])
    return bytes([LOGINACK]) + struct.pack("<H", len(body)) + body


def prelogin_answer():
    options = [(0x00, bytes([15, 0, 0x07, 0xD0, 0, 0])),  # version
               (0x01, b"\x02"),                           # encryption not supported
               (0x02, b"\x00"),                           # instance: ok
               (0x03, b""),                               # thread id
               (0x04, b"\x00")]                           # no MARS
    offset = 5 * len(options) + 1
    head, data = b"", b""
    for token, value in options:
        head += struct.pack(">BHH", token, offset + len(data), len(value))
        data += value
    return head + b"\xff" + data


def read_login(packet):
    """The fields of a LOGIN7 record the server checks: version, packet size, user, password,
    database."""
    version, packet_size = struct.unpack_from("<II", packet, 4)

    def field(at, secret=False):
        offset, length = struct.unpack_from("<HH", packet, at)
        raw = packet[offset:offset + 2 * length]
        if secret:
            raw = bytes((((b ^ 0xA5) << 4) | ((b ^ 0xA5) >> 4)) & 0xFF for b in raw)
        return raw.decode("utf-16-le", "replace")

    return {"version": version, "packet_size": packet_size, "user": field(40),
            "password": field(44, secret=True), "database": field(68)}


# --- Server -----------------------------------------------------------------------------------

class Connection(socketserver.BaseRequestHandler):
    """One client connection: pre-login, login, then batches until the client closes."""

    def setup(self):
        self.version = TDS72
        self.packet_size = 4096
        self.packet_id = 1
        self.con = None

    def handle(self):
        try:
            while True:
                kind, message = self.receive()
                if kind is None:
                    return
                if not self.answer(kind, message):
                    return
        except (ConnectionError, OSError):
            return
        finally:
            if self.con is not None:
                self.con.close()

    def receive(self):
        """One message (all its packets): its type and payload; (None, None) when closed."""
        payload, kind = b"", None
        while True:
            header = self.read_exact(8)
            if header is None:
                return None, None
            kind, status, length = struct.unpack(">BBH", header[:4])
            body = self.read_exact(length - 8) if length > 8 else b""
            if body is None:
                return None, None
            payload += body
            if status & 0x01:
                return kind, payload

    def read_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.request.recv(n - len(data))
            if not chunk:
                return None
            data += chunk
        return data

    def send(self, payload, kind=RESPONSE):
        room = self.packet_size - 8
        chunks = [payload[i:i + room] for i in range(0, len(payload), room)] or [b""]
        packets = []
        for i, chunk in enumerate(chunks):
            last = i == len(chunks) - 1
            packets.append(struct.pack(">BBHHBB", kind, 0x01 if last else 0x00, len(chunk) + 8,
                                       0, self.packet_id, 0) + chunk)
            self.packet_id = (self.packet_id + 1) % 256
        self.request.sendall(b"".join(packets))

    def answer(self, kind, message):
        server = self.server.owner
        if kind == PRELOGIN:
            server.note("pre-login")
            if server.close_after_prelogin:
                return False
            self.send(prelogin_answer())
            return True
        if kind == PRE_TDS7_LOGIN:
            # An old login record carries the password in clear: never read, never kept.
            server.note("old login packet refused")
            return False
        if kind == LOGIN7:
            return self.login(read_login(message))
        if kind == ATTENTION:
            self.send(done(DONE_ATTN, version=self.version))
            return True
        if kind == SQL_BATCH and self.con is not None:
            self.batch(message)
            return True
        server.note("unexpected packet type 0x%02x" % kind)
        return False

    def login(self, login):
        server = self.server.owner
        self.version = login["version"]
        if self.version < TDS72:
            self.send(error_token(LOGIN_FAILED, "Login failed: TDS 7.2 or later is required.",
                                  self.version, severity=14) + done(DONE_ERROR, version=self.version))
            return False
        password_ok = hmac.compare_digest(login["password"].encode("utf-8", "surrogatepass"),
                                          server.password.encode("utf-8", "surrogatepass"))
        if login["user"] != USER or not password_ok:
            server.note("login refused")
            self.send(error_token(LOGIN_FAILED, "Login failed for user '%s'." % login["user"],
                                  self.version, severity=14) + done(DONE_ERROR, version=self.version))
            return False
        if login["database"].lower() != DATABASE.lower():
            server.note("login refused: unknown database")
            message = ('Cannot open database "%s" requested by the login. The login failed.'
                       % login["database"])
            self.send(error_token(CANNOT_OPEN_DATABASE, message, self.version, severity=11) +
                      error_token(LOGIN_FAILED, "Login failed for user '%s'." % USER,
                                  self.version, severity=14) +
                      done(DONE_ERROR, version=self.version))
            return False
        size = login["packet_size"] or 4096
        self.packet_size = min(max(size, 512), 32767)
        self.con = server.open_database()
        server.note("login")
        self.send(envchange(1, DATABASE, "master") +
                  envchange(4, str(self.packet_size), str(self.packet_size)) +
                  loginack(self.version) + done(DONE_FINAL, version=self.version))
        return True

    def batch(self, message):
        if self.version >= TDS72 and len(message) >= 4:
            message = message[struct.unpack_from("<I", message)[0]:]
        text = message.decode("utf-16-le", "replace")
        statements = split_batch(text)
        if all(is_session_statement(s) for s in statements):
            self.send(done(DONE_FINAL, version=self.version))
            return
        try:
            self.send(self.query(text))
        except Refused as e:
            self.server.owner.note("statement refused")
            self.send(error_token(e.number, str(e), self.version) +
                      done(DONE_ERROR, version=self.version))

    def query(self, text):
        server = self.server.owner
        try:
            cur = self.con.execute(translate(text))
            rows = cur.fetchall()
        except sqlite3.Error as e:
            raise Refused(str(e))
        if cur.description is None:
            return done(DONE_FINAL, version=self.version)
        names = [d[0] for d in cur.description]
        columns = [Column(name, kind_of(server.types.get(name.lower()), [r[j] for r in rows]),
                          [r[j] for r in rows]) for j, name in enumerate(names)]
        out = [bytes([COLMETADATA]), struct.pack("<H", len(columns))]
        out += [c.metadata(self.version) for c in columns]
        for row in rows:
            out.append(bytes([ROW]))
            out += [c.value(v) for c, v in zip(columns, row)]
        out.append(done(DONE_COUNT, len(rows), self.version, CMD_SELECT))
        return b"".join(out)


class ThreadingTCP(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


class Browser(socketserver.BaseRequestHandler):
    """The instance lookup: "\\x04<instance>" asks for the port of that instance."""

    def handle(self):
        data, sock = self.request
        owner = self.server.owner
        if not data or data[0] not in (0x03, 0x04):
            return
        name = data[1:].split(b"\x00", 1)[0].decode("ascii", "replace")
        if data[0] == 0x04 and name.lower() != INSTANCE.lower():
            return
        text = ("ServerName;ORVSTORE;InstanceName;%s;IsClustered;No;Version;15.0.2000.5;"
                "tcp;%d;;" % (INSTANCE, owner.port)).encode("ascii")
        sock.sendto(bytes([0x05]) + struct.pack("<H", len(text)) + text, self.client_address)


class Server:
    """The stand-in: a TCP server for the connections and a UDP one for the instance lookup."""

    def __init__(self, db, password, address="127.0.0.1", port=0, close_after_prelogin=False):
        self.db, self.password = os.path.abspath(db), password
        self.close_after_prelogin = close_after_prelogin
        self.lock = threading.Lock()
        con = self.open_database(reads_only=False)
        self.types = declared_types(con)
        con.close()
        self.tcp = ThreadingTCP((address, port), Connection)
        self.tcp.owner = self
        self.port = self.tcp.server_address[1]
        self.udp = socketserver.ThreadingUDPServer((address, BROWSER_PORT), Browser)
        self.udp.owner = self

    def open_database(self, reads_only=True):
        if not os.path.isfile(self.db):
            raise SystemExit("no database file: %s" % self.db)
        uri = "file:%s?mode=ro" % self.db.replace("?", "%3f").replace("#", "%23")
        con = sqlite3.connect(uri, uri=True, check_same_thread=False)
        con.execute("PRAGMA query_only = ON")
        if reads_only:
            con.set_authorizer(_reads_only)
        return con

    def note(self, event):
        """One line on standard error per connection event; never a value the client sent."""
        with self.lock:
            print("zelorv_tds: " + event, file=sys.stderr, flush=True)

    def serve(self):
        threads = [threading.Thread(target=s.serve_forever, daemon=True) for s in (self.tcp, self.udp)]
        for t in threads:
            t.start()
        return threads

    def stop(self):
        for s in (self.tcp, self.udp):
            s.shutdown()
            s.server_close()


def _reads_only(action, *args):
    allowed = (sqlite3.SQLITE_SELECT, sqlite3.SQLITE_READ, sqlite3.SQLITE_FUNCTION)
    return sqlite3.SQLITE_OK if action in allowed else sqlite3.SQLITE_DENY


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--db", required=True, help="the monitoring database file (SQLite)")
    parser.add_argument("--password-env", required=True, metavar="VAR",
                        help="the environment variable that holds the login's password")
    parser.add_argument("--port", type=int, default=0, help="TCP port (default: any free one)")
    parser.add_argument("--address", default="127.0.0.1",
                        help="loopback address to listen on (default 127.0.0.1)")
    parser.add_argument("--close-after-prelogin", action="store_true",
                        help="answer the instance lookup, then close every connection after its "
                             "pre-login (to see what a client does then)")
    args = parser.parse_args(argv)
    if not args.address.startswith("127."):
        parser.error("the stand-in listens on loopback only")
    password = os.environ.get(args.password_env)
    if password is None:
        parser.error("the environment variable %s is not set" % args.password_env)
    server = Server(args.db, password, args.address, args.port, args.close_after_prelogin)
    stopped = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stopped.set())
    server.serve()
    print(server.port, flush=True)
    stopped.wait()
    server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
