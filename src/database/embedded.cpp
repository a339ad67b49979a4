// The embedded monitoring database: a SQLite file with the monitoring system's tables, opened
// read-only, whose cursors accept the few T-SQL forms the module's statements use, so that the
// statement texts stay those of the production server.
#include <cctype>
#include <string>

#include "database/database.hpp"
#include "module/pyutil.hpp"

namespace zelorv::database {

namespace {

constexpr const char *kPrefix = "sqlite:";

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::size_t skip_spaces(const std::string &sql, std::size_t pos) {
    while (pos < sql.size() && is_space(sql[pos])) ++pos;
    return pos;
}

// Whether `word` (lower case) starts at `pos`, in any case; `pos` moves past it when it does.
bool word_at(const std::string &sql, std::size_t &pos, const char *word) {
    std::size_t i = 0;
    for (; word[i]; ++i)
        if (pos + i >= sql.size() ||
            std::tolower(static_cast<unsigned char>(sql[pos + i])) != word[i])
            return false;
    pos += i;
    return true;
}

bool char_at(const std::string &sql, std::size_t &pos, char c) {
    if (pos >= sql.size() || sql[pos] != c) return false;
    ++pos;
    return true;
}

// Reads "select top (n) " from the start of the statement: the count's digits and where the rest
// begins, or false when the statement does not start so. One pass, so that a statement of any
// length is read in time linear in its length.
bool read_top(const std::string &sql, std::string &count, std::size_t &rest) {
    std::size_t pos = skip_spaces(sql, 0);
    if (!word_at(sql, pos, "select")) return false;
    const std::size_t after_select = pos;
    pos = skip_spaces(sql, pos);
    if (pos == after_select || !word_at(sql, pos, "top")) return false;
    pos = skip_spaces(sql, pos);
    char_at(sql, pos, '(');
    pos = skip_spaces(sql, pos);
    const std::size_t digits = pos;
    while (pos < sql.size() && std::isdigit(static_cast<unsigned char>(sql[pos]))) ++pos;
    if (pos == digits) return false;
    count = sql.substr(digits, pos - digits);
    // The count is followed by at least one blank, after the closing parenthesis if there is one;
    // a parenthesis after blanks but before none is the start of the rest.
    const std::size_t blanks = pos;
    pos = skip_spaces(sql, pos);
    const std::size_t after_blanks = pos;
    if (char_at(sql, pos, ')')) {
        rest = skip_spaces(sql, pos);
        if (rest > pos) return true;
    }
    rest = after_blanks;
    return after_blanks > blanks;
}

// The end of the statement's text without trailing blanks and one final semicolon.
std::size_t text_end(const std::string &sql, std::size_t begin) {
    std::size_t end = sql.size();
    while (end > begin && is_space(sql[end - 1])) --end;
    if (end > begin && sql[end - 1] == ';') --end;
    while (end > begin && is_space(sql[end - 1])) --end;
    return end;
}

// "SELECT TOP n rest" becomes "SELECT rest LIMIT n"; statements without TOP pass unchanged.
std::string move_top_to_limit(const std::string &sql) {
    std::string count;
    std::size_t rest = 0;
    if (!read_top(sql, count, rest)) return sql;
    return "SELECT " + sql.substr(rest, text_end(sql, rest) - rest) + " LIMIT " + count;
}

// The server's "%s" placeholders outside quoted literals become "?", the style of sqlite3.
std::string translate(const std::string &sql) {
    std::string out = move_top_to_limit(sql);
    if (out.find("%s") == std::string::npos) return out;
    std::string result;
    result.reserve(out.size());
    bool quoted = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\'') quoted = !quoted;
        if (!quoted && out[i] == '%' && i + 1 < out.size() && out[i + 1] == 's') {
            result += '?';
            ++i;
        } else {
            result += out[i];
        }
    }
    return result;
}

py::object sqlite3() { return py::module_::import("sqlite3"); }

py::object make_type(const char *name, py::handle base, py::dict ns) {
    ns["__module__"] = "zelorv";
    py::handle type(reinterpret_cast<PyObject *>(&PyType_Type));
    return type(name, py::make_tuple(base), ns);
}

// A stored value as a message shows it: its text when it is UTF-8, else its bytes, cut short.
std::string shown(const py::bytes &stored) {
    constexpr py::ssize_t kShown = 40;
    const py::ssize_t size = PyBytes_GET_SIZE(stored.ptr());
    py::bytes head = size > kShown ? py::bytes(PyBytes_AS_STRING(stored.ptr()), kShown) : stored;
    PyObject *text =
        PyUnicode_DecodeUTF8(PyBytes_AS_STRING(head.ptr()), PyBytes_GET_SIZE(head.ptr()), nullptr);
    if (!text) PyErr_Clear();
    py::object value = text ? py::reinterpret_steal<py::object>(text) : py::object(head);
    return std::string(py::repr(value)) + (size > kShown ? "..." : "");
}

// Columns declared DATETIME hold ISO 8601 text; they read back as date-times, as from the server.
// Anything else stored there (other text, non-ASCII text, a blob) fails naming the value.
py::handle datetime_converter() {
    static PyObject *convert = [] {
        py::object fromisoformat =
            py::module_::import("datetime").attr("datetime").attr("fromisoformat");
        return py::cpp_function([fromisoformat](py::bytes stored) {
                   PyObject *text = PyUnicode_DecodeASCII(PyBytes_AS_STRING(stored.ptr()),
                                                          PyBytes_GET_SIZE(stored.ptr()), nullptr);
                   if (text) {
                       try {
                           return fromisoformat(py::reinterpret_steal<py::object>(text));
                       } catch (py::error_already_set &e) {
                           if (!e.matches(PyExc_ValueError)) throw;
                       }
                   } else {
                       PyErr_Clear();
                   }
                   throw py::value_error("embedded database: the DATETIME value " + shown(stored) +
                                         " is not an ISO 8601 date-time text, such as "
                                         "2026-03-01 08:15:02.250");
               })
            .release()
            .ptr();
    }();
    return convert;
}

// sqlite3 keeps one table of converters for the whole process and takes a statement's converters
// from it when the statement runs. Ours is in the table for that moment only, so that a script's
// own connections read their DATETIME columns as if this module were not loaded, and a converter
// of the script's own stays in place.
template <typename Run>
py::object converting_datetimes(Run run) {
    constexpr const char *kType = "DATETIME";
    py::dict converters = sqlite3().attr("converters");
    const bool had = converters.contains(kType);
    py::object previous = had ? py::object(converters[kType]) : py::none();
    auto restore = [&] {
        if (had)
            converters[kType] = previous;
        else
            PyDict_DelItemString(converters.ptr(), kType);
    };
    converters[kType] = datetime_converter();
    try {
        py::object result = run();
        restore();
        return result;
    } catch (...) {
        restore();
        throw;
    }
}

py::handle cursor_class() {
    static PyObject *cls = [] {
        py::object base = sqlite3().attr("Cursor");
        py::dict ns;
        ns["execute"] = instance_method(py::cpp_function(
            [base](py::object self, py::str sql, py::object params) {
                return converting_datetimes(
                    [&] { return base.attr("execute")(self, translate(sql), params); });
            },
            py::arg("self"), py::arg("sql"), py::arg("parameters") = py::tuple()));
        ns["executemany"] = instance_method(py::cpp_function(
            [base](py::object self, py::str sql, py::object params) {
                return converting_datetimes(
                    [&] { return base.attr("executemany")(self, translate(sql), params); });
            },
            py::arg("self"), py::arg("sql"), py::arg("seq_of_parameters")));
        return make_type("EmbeddedCursor", base, ns).release().ptr();
    }();
    return cls;
}

py::handle connection_class() {
    static PyObject *cls = [] {
        py::object base = sqlite3().attr("Connection");
        py::dict ns;
        ns["cursor"] = instance_method(py::cpp_function(
            [base](py::object self, py::object factory) {
                if (factory.is_none()) factory = py::reinterpret_borrow<py::object>(cursor_class());
                return base.attr("cursor")(self, factory);
            },
            py::arg("self"), py::arg("factory") = py::none()));
        ns["execute"] = instance_method(py::cpp_function(
            [](py::object self, py::object sql, py::object params) {
                return self.attr("cursor")().attr("execute")(sql, params);
            },
            py::arg("self"), py::arg("sql"), py::arg("parameters") = py::tuple()));
        return make_type("EmbeddedConnection", base, ns).release().ptr();
    }();
    return cls;
}

// Statements may read, never make a file: ATTACH would open or create one, and VACUUM (INTO a
// file or in place) works through an attached database, so denying ATTACH denies both.
py::handle file_guard() {
    static PyObject *guard = [] {
        const int attach = sqlite3().attr("SQLITE_ATTACH").cast<int>();
        const int deny = sqlite3().attr("SQLITE_DENY").cast<int>();
        const int ok = sqlite3().attr("SQLITE_OK").cast<int>();
        return py::cpp_function([=](int action, py::args) { return action == attach ? deny : ok; })
            .release()
            .ptr();
    }();
    return guard;
}

// SQLite reads a file only at the first statement that needs it; reading the schema here makes a
// file that is no database fail at connect, naming it, with the client's error kind.
void refuse_unless_database(py::handle con, py::handle path) {
    try {
        con.attr("execute")("select count(*) from sqlite_master");
    } catch (py::error_already_set &e) {
        if (!e.matches(sqlite3().attr("DatabaseError"))) throw;
        con.attr("close")();
        PyErr_Format(e.type().ptr(),
                     "embedded monitoring database %R is not a SQLite database (%S)", path.ptr(),
                     e.value().ptr());
        throw py::error_already_set();
    }
}

}  // namespace

// Read with Python's own string operations: a host need not be valid UTF-8 (a lone surrogate),
// and the server client, not this test, is the one to refuse it.
bool is_embedded_host(py::handle host) {
    return py::isinstance<py::str>(host) && py::bool_(host.attr("startswith")(kPrefix));
}

py::object connect_embedded(py::str host) {
    py::object os = py::module_::import("os");
    const auto prefix = static_cast<py::ssize_t>(std::string(kPrefix).size());
    py::object path = host[py::slice(prefix, static_cast<py::ssize_t>(py::len(host)), 1)];
    if (!py::cast<bool>(os.attr("path").attr("isfile")(path))) {
        PyErr_Format(sqlite3().attr("OperationalError").ptr(),
                     "embedded monitoring database not found: %R", path.ptr());
        throw py::error_already_set();
    }
    py::object uri = py::module_::import("pathlib")
                         .attr("Path")(os.attr("path").attr("abspath")(path))
                         .attr("as_uri")();
    // immutable: the file is only read, so nothing (no -shm or -wal file) is made beside it.
    py::object con = sqlite3().attr("connect")(
        py::str(uri) + py::str("?mode=ro&immutable=1"), py::arg("uri") = true,
        py::arg("detect_types") = sqlite3().attr("PARSE_DECLTYPES"),
        py::arg("factory") = connection_class());
    refuse_unless_database(con, path);
    // A second guard besides the read-only open: no statement may change the data.
    con.attr("execute")("PRAGMA query_only = ON");
    con.attr("set_authorizer")(file_guard());
    return con;
}

}  // namespace zelorv::database
