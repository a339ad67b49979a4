#include "module/statements.hpp"

#include <datetime.h>
#include <pybind11/numpy.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "module/pyutil.hpp"

namespace zelorv {

namespace {

// What the values are read with; kept for the life of the process, like every object the module
// holds past finalisation.
struct Library {
    PyObject *int64, *float64, *bool_, *object, *empty;
    PyObject *timestamp, *nat, *series, *index, *from_records, *tz_dtype, *to_datetime,
        *database_error;
    PyTypeObject *decimal, *datetime;
};

const Library &library() {
    static const Library lib = [] {
        py::module_ np = py::module_::import("numpy");
        py::module_ pd = py::module_::import("pandas");
        auto keep = [](py::object o) { return o.release().ptr(); };
        PyDateTime_IMPORT;
        if (!PyDateTimeAPI) throw py::error_already_set();
        Library l{};
        l.int64 = keep(np.attr("int64"));
        l.float64 = keep(np.attr("float64"));
        l.bool_ = keep(np.attr("bool_"));
        l.object = keep(np.attr("dtype")("O"));
        l.empty = keep(np.attr("empty"));
        l.timestamp = keep(pd.attr("Timestamp"));
        l.nat = keep(pd.attr("NaT"));
        l.series = keep(pd.attr("Series"));
        l.index = keep(pd.attr("Index"));
        l.from_records = keep(pd.attr("DataFrame").attr("from_records"));
        l.tz_dtype = keep(pd.attr("DatetimeTZDtype"));
        l.to_datetime = keep(pd.attr("to_datetime"));
        l.database_error = keep(py::module_::import("pandas.io.sql").attr("DatabaseError"));
        l.decimal =
            reinterpret_cast<PyTypeObject *>(keep(py::module_::import("decimal").attr("Decimal")));
        l.datetime = PyDateTimeAPI->DateTimeType;
        return l;
    }();
    return lib;
}

// The column types pandas gives the values of one column, as far as they are told apart here;
// `table` leaves the column to pandas itself.
enum class Dtype { int64, float64, boolean, datetime64, object, table };

// What one column holds.
struct Seen {
    bool none = false, integer = false, real = false, boolean = false, decimal = false;
    bool text = false, bytes = false, datetime = false;
    int texts = 0;
    bool not_date = false;    // one of the first three texts cannot be a date-time
    bool not_number = false;  // one of the byte strings cannot be a number
};

bool ascii_word(PyObject *text, const char *word) {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(text);
    if (n != static_cast<Py_ssize_t>(std::strlen(word))) return false;
    for (Py_ssize_t i = 0; i < n; ++i) {
        const Py_UCS4 c = PyUnicode_READ_CHAR(text, i);
        if (c >= 128 || static_cast<char>(c | 0x20) != word[i]) return false;
    }
    return true;
}

// Whether pandas might take `text` for a date-time when it infers a column's type: it looks at
// the first three texts of a column, and its rules for them differ between versions. Such
// columns are left to pandas; only texts that can never be one are recognised here: a date
// starts with four digits (after blanks and a sign), and the empty text, the not-a-time words and
// "now" and "today" are read as date-times too.
bool may_be_date(PyObject *text) {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(text);
    if (n == 0) return true;
    for (const char *word : {"nat", "nan", "now", "today"})
        if (ascii_word(text, word)) return true;
    const Py_UCS4 first = PyUnicode_READ_CHAR(text, 0);
    if (Py_UNICODE_ISSPACE(first)) return true;
    const Py_ssize_t start = (first == '-' || first == '+') ? 1 : 0;
    if (n < start + 4) return false;
    for (Py_ssize_t i = start; i < start + 4; ++i) {
        const Py_UCS4 c = PyUnicode_READ_CHAR(text, i);
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Whether pandas might read `bytes` as a number when it makes the numbers of a column (it tries
// float() on values it does not know): only byte strings holding nothing but the characters of a
// number, "inf", "infinity", "nan" and blanks could be; their columns are left to pandas.
bool may_be_number(PyObject *bytes) {
    static const char allowed[] = "0123456789+-._eEiInNfFtTyYaA \t\n\v\f\r";
    const char *p = PyBytes_AS_STRING(bytes);
    const Py_ssize_t n = PyBytes_GET_SIZE(bytes);
    for (Py_ssize_t i = 0; i < n; ++i)
        if (!std::memchr(allowed, p[i], sizeof allowed - 1)) return false;
    return true;
}

bool in_int64(PyObject *v) {
    int overflow = 0;
    PyLong_AsLongLongAndOverflow(v, &overflow);
    return overflow == 0;
}

bool has_timezone(PyObject *v) {
    return reinterpret_cast<PyDateTime_DateTime *>(v)->hastzinfo &&
           reinterpret_cast<PyDateTime_DateTime *>(v)->tzinfo != Py_None;
}

// A date-time pandas keeps in its nanosecond range (1677-09-21 to 2262-04-11), with a margin.
bool plain_datetime(PyObject *v) {
    const int year = PyDateTime_GET_YEAR(v);
    return !has_timezone(v) && year > 1677 && year < 2262;
}

bool float_convertible(PyObject *v) {
    PyObject *f = PyNumber_Float(v);
    if (!f) {
        PyErr_Clear();
        return false;
    }
    Py_DECREF(f);
    return true;
}

// Records the value in `s`; false for a value whose column is left to pandas.
bool see(Seen &s, PyObject *v, const Library &lib) {
    if (v == Py_None) {
        s.none = true;
    } else if (PyBool_Check(v)) {
        s.boolean = true;
    } else if (PyLong_CheckExact(v)) {
        if (!in_int64(v)) return false;
        s.integer = true;
    } else if (PyFloat_CheckExact(v)) {
        s.real = true;
    } else if (PyUnicode_CheckExact(v)) {
        s.text = true;
        if (s.texts++ < 3 && !may_be_date(v)) s.not_date = true;
    } else if (PyBytes_CheckExact(v)) {
        s.bytes = true;
        if (!s.not_number && !may_be_number(v)) s.not_number = true;
    } else if (Py_TYPE(v) == lib.datetime) {
        if (!plain_datetime(v)) return false;
        s.datetime = true;
    } else if (Py_TYPE(v) == lib.decimal) {
        if (!float_convertible(v)) return false;
        s.decimal = true;
    } else {
        return false;
    }
    return true;
}

// The column type DataFrame.from_records(..., coerce_float=True) gives to a column of these
// values: whole numbers stay 64-bit integers unless a NULL is among them, numbers with a
// fraction, a NULL or a decimal become 64-bit floats, truth values stay such only by themselves,
// plain date-times become nanosecond date-times, and what is left stays the objects themselves.
Dtype decide(const Seen &s) {
    const bool number = s.integer || s.real || s.decimal;
    if (s.boolean) {
        if (s.text) return Dtype::table;
        return (number || s.bytes || s.datetime || s.none) ? Dtype::object : Dtype::boolean;
    }
    if (s.text)
        return (number || s.bytes || s.datetime || !s.not_date) ? Dtype::table : Dtype::object;
    if (s.bytes) return (number || s.datetime || !s.not_number) ? Dtype::table : Dtype::object;
    if (s.datetime) return number ? Dtype::table : Dtype::datetime64;
    if (s.real || s.decimal || (s.integer && s.none)) return Dtype::float64;
    if (s.integer) return Dtype::int64;
    return Dtype::object;
}

// Rows and names are tuples the result owns, and a plain row is a tuple as wide as the names, so
// nothing that runs while values are made (a garbage-collector callback) can change what is read.
PyObject *cell(PyObject *rows, Py_ssize_t row, Py_ssize_t column) {
    return PyTuple_GET_ITEM(PyTuple_GET_ITEM(rows, row), column);
}

Dtype column_dtype(PyObject *rows, Py_ssize_t column) {
    const Library &lib = library();
    Seen seen;
    for (Py_ssize_t i = 0, n = PyTuple_GET_SIZE(rows); i < n; ++i)
        if (!see(seen, cell(rows, i, column), lib)) return Dtype::table;
    return decide(seen);
}

double as_double(PyObject *v) {
    if (v == Py_None) return std::numeric_limits<double>::quiet_NaN();
    const double d = PyFloat_AsDouble(v);
    if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return d;
}

py::object call(PyObject *f, py::handle arg) { return py::handle(f)(arg); }

py::object typed_value(Dtype dtype, PyObject *v) {
    const Library &lib = library();
    switch (dtype) {
        case Dtype::int64:
            return call(lib.int64, v);
        case Dtype::float64:
            return call(lib.float64, py::float_(as_double(v)));
        case Dtype::boolean:
            return call(lib.bool_, v);
        case Dtype::datetime64:
            return v == Py_None ? py::reinterpret_borrow<py::object>(lib.nat)
                                : call(lib.timestamp, v);
        default:
            return py::reinterpret_borrow<py::object>(v);
    }
}

template <typename T, typename Convert>
py::object series_of(PyObject *rows, Py_ssize_t column, const char *name, Convert convert) {
    const Py_ssize_t n = PyTuple_GET_SIZE(rows);
    py::array_t<T> values(n);
    T *out = values.mutable_data();
    for (Py_ssize_t i = 0; i < n; ++i) out[i] = convert(cell(rows, i, column));
    return py::handle(library().series)(values, py::arg("name") = name);
}

py::object numeric_series(Dtype dtype, PyObject *rows, Py_ssize_t column, const char *name) {
    switch (dtype) {
        case Dtype::int64:
            return series_of<std::int64_t>(rows, column, name,
                                           [](PyObject *v) { return PyLong_AsLongLong(v); });
        case Dtype::float64:
            return series_of<double>(rows, column, name, &as_double);
        case Dtype::boolean:
            return series_of<bool>(rows, column, name, [](PyObject *v) { return v == Py_True; });
        default:
            return py::object();
    }
}

bool any_zoned_datetime(PyObject *rows) {
    for (Py_ssize_t i = 0, n = PyTuple_GET_SIZE(rows); i < n; ++i) {
        PyObject *row = PyTuple_GET_ITEM(rows, i);
        if (!PyTuple_Check(row)) return true;
        for (Py_ssize_t j = 0, m = PyTuple_GET_SIZE(row); j < m; ++j) {
            PyObject *v = PyTuple_GET_ITEM(row, j);
            if (PyDateTime_Check(v) && has_timezone(v)) return true;
        }
    }
    return false;
}

// read_sql's last step: date-times with a time zone become UTC date-times. Only rows holding one
// can give such a column.
void zoned_dates_to_utc(py::object frame) {
    const Library &lib = library();
    for (py::handle item : frame.attr("items")()) {
        py::object name = item[py::int_(0)], column = item[py::int_(1)];
        if (py::isinstance(column.attr("dtype"), py::handle(lib.tz_dtype)))
            frame[name] = py::handle(lib.to_datetime)(column, py::arg("utc") = true);
    }
}

[[noreturn]] void index_error() {
    throw py::index_error("single positional indexer is out-of-bounds");
}

// The labels of a row: pandas takes most of a row's making to build an index from names, so the
// index of the last names seen is kept and each row gets its own shallow copy (its own name, the
// same immutable labels). Kept for the life of the process, like every object the module holds
// past finalisation. Comparing names can run a name's own __eq__, which may make another row and
// so replace what is kept: the names and labels compared are held until the comparison is done.
py::object row_labels(py::handle names) {
    static PyObject *last_names = nullptr, *last_labels = nullptr;
    const auto seen_names = py::reinterpret_borrow<py::object>(last_names);
    const auto seen_labels = py::reinterpret_borrow<py::object>(last_labels);
    if (seen_names && seen_names.equal(names)) return seen_labels.attr("copy")();
    py::object labels =
        py::handle(library().index)(py::list(py::reinterpret_borrow<py::object>(names)));
    Py_XDECREF(last_labels);
    Py_XDECREF(last_names);
    last_labels = labels.inc_ref().ptr();
    last_names = py::reinterpret_borrow<py::object>(names).release().ptr();
    return labels.attr("copy")();
}

// A Series of objects made from an array of them, so that pandas neither converts the values nor
// looks at them one by one.
py::object object_series(const std::vector<py::object> &values, py::handle names) {
    const Library &lib = library();
    py::array array = py::handle(lib.empty)(values.size(), py::handle(lib.object));
    auto **slots = static_cast<PyObject **>(array.mutable_data());
    for (std::size_t j = 0; j < values.size(); ++j) {
        PyObject *previous = slots[j];
        slots[j] = values[j].inc_ref().ptr();
        Py_XDECREF(previous);
    }
    return py::handle(lib.series)(array, py::arg("index") = row_labels(names),
                                  py::arg("dtype") = py::handle(lib.object), py::arg("name") = 0);
}

// The client's rows as a tuple of the result's own. A list is read with a bound check at every
// item and each row is held before anything is allocated: code that runs during an allocation (a
// garbage-collector callback) may empty a list the client still holds.
py::tuple own_rows(py::object rows) {
    if (PyTuple_CheckExact(rows.ptr())) return rows;
    if (!PyList_Check(rows.ptr())) return py::tuple(py::list(rows));
    std::vector<py::object> held;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(rows.ptr()); ++i)
        held.push_back(py::reinterpret_borrow<py::object>(PyList_GET_ITEM(rows.ptr(), i)));
    py::tuple own(held.size());
    for (std::size_t i = 0; i < held.size(); ++i)
        PyTuple_SET_ITEM(own.ptr(), i, held[i].inc_ref().ptr());
    return own;
}

// pandas' error for a statement the client refused, raised as pandas raises it: after a rollback
// of the connection, from the client's error, or from the rollback's when that fails as well.
[[noreturn]] void refused(py::handle con, py::handle sql, py::error_already_set &client) {
    py::object client_error = client.value();
    py::handle database_error(library().database_error);
    try {
        con.attr("rollback")();
    } catch (py::error_already_set &rollback) {
        if (!rollback.matches(PyExc_Exception)) throw;
        py::object rollback_error = rollback.value();
        // As in an except block: the rollback's error keeps a context of its own, else the
        // client's error becomes it.
        PyObject *context = PyException_GetContext(rollback_error.ptr());
        if (context)
            Py_DECREF(context);
        else
            PyException_SetContext(rollback_error.ptr(), client_error.inc_ref().ptr());
        py::str message =
            percent("Execution failed on sql: %s\n%s\nunable to rollback", sql, client_error);
        raise_from(database_error(message).release().ptr(), rollback_error, rollback_error);
    }
    py::str message = percent("Execution failed on sql '%s': %s", sql, client_error);
    raise_from(database_error(message).release().ptr(), client_error, client_error);
}

}  // namespace

StatementResult::StatementResult(py::tuple names, py::tuple rows)
    : names_(std::move(names)), rows_(std::move(rows)) {}

StatementResult::StatementResult(py::object table) : table_(std::move(table)) {}

py::object StatementResult::table() const {
    if (!table_) {
        // From the lists read_sql hands to pandas.
        py::object frame = py::handle(library().from_records)(
            py::list(rows_), py::arg("columns") = py::list(names_), py::arg("coerce_float") = true);
        if (any_zoned_datetime(rows_.ptr())) zoned_dates_to_utc(frame);
        table_ = frame;
    }
    return table_;
}

bool StatementResult::plain_rows() const {
    if (!names_) return false;
    const Py_ssize_t width = PyTuple_GET_SIZE(names_.ptr());
    for (Py_ssize_t j = 0; j < width; ++j)
        if (!PyUnicode_Check(PyTuple_GET_ITEM(names_.ptr(), j))) return false;
    for (Py_ssize_t i = 0, n = PyTuple_GET_SIZE(rows_.ptr()); i < n; ++i) {
        PyObject *row = PyTuple_GET_ITEM(rows_.ptr(), i);
        if (!PyTuple_CheckExact(row) || PyTuple_GET_SIZE(row) != width) return false;
    }
    return true;
}

py::ssize_t StatementResult::plain_column(const char *name) const {
    if (!plain_rows()) return -1;
    Py_ssize_t found = -1;
    for (Py_ssize_t j = 0, width = PyTuple_GET_SIZE(names_.ptr()); j < width; ++j) {
        if (PyUnicode_CompareWithASCIIString(PyTuple_GET_ITEM(names_.ptr(), j), name) != 0)
            continue;
        if (found >= 0) return -1;
        found = j;
    }
    return found;
}

py::object StatementResult::column(const char *name) const {
    const py::ssize_t j = plain_column(name);
    if (j >= 0) {
        py::object series = numeric_series(column_dtype(rows_.ptr(), j), rows_.ptr(), j, name);
        if (series) return series;
    }
    return table()[py::str(name)];
}

py::object StatementResult::value(const char *name, py::ssize_t position) const {
    const py::ssize_t j = plain_column(name);
    if (j < 0) return table()[py::str(name)].attr("iloc")[py::int_(position)];
    const Py_ssize_t n = PyTuple_GET_SIZE(rows_.ptr());
    if (position < -n || position >= n) index_error();
    const Dtype dtype = column_dtype(rows_.ptr(), j);
    if (dtype == Dtype::table) return table()[py::str(name)].attr("iloc")[py::int_(position)];
    return typed_value(dtype, cell(rows_.ptr(), position < 0 ? position + n : position, j));
}

// A row of a table whose columns differ in kind is a Series of objects: each value as its column
// gives it, labelled by the column names (a repeated name as often as it occurs), named by its
// row label. Such a row is made here when one column at least keeps objects; other tables decide
// their row's type themselves.
py::object StatementResult::first_row() const {
    if (plain_rows() && PyTuple_GET_SIZE(rows_.ptr()) > 0) {
        PyObject *rows = rows_.ptr();
        bool objects = false;
        std::vector<py::object> values;
        for (Py_ssize_t j = 0, width = PyTuple_GET_SIZE(names_.ptr()); j < width; ++j) {
            const Dtype dtype = column_dtype(rows, j);
            if (dtype == Dtype::table) return table().attr("iloc")[py::int_(0)];
            objects = objects || dtype == Dtype::object;
            values.push_back(typed_value(dtype, cell(rows, 0, j)));
        }
        if (objects) return object_series(values, names_);
    }
    return table().attr("iloc")[py::int_(0)];
}

py::list StatementResult::names() const {
    return names_ ? py::list(names_) : py::list(table().attr("columns"));
}

namespace {

// What iterating a column gives: numbers as built-in numbers, date-times as pandas' own.
py::object iterated_value(Dtype dtype, PyObject *v) {
    switch (dtype) {
        case Dtype::float64:
            return py::float_(as_double(v));
        case Dtype::datetime64:
            return typed_value(dtype, v);
        default:
            return py::reinterpret_borrow<py::object>(v);
    }
}

}  // namespace

py::list StatementResult::rows() const {
    if (plain_rows()) {
        PyObject *rows = rows_.ptr();
        const Py_ssize_t width = PyTuple_GET_SIZE(names_.ptr()), n = PyTuple_GET_SIZE(rows);
        std::vector<Dtype> dtypes;
        for (Py_ssize_t j = 0; j < width; ++j) dtypes.push_back(column_dtype(rows, j));
        if (std::find(dtypes.begin(), dtypes.end(), Dtype::table) == dtypes.end()) {
            py::list result;
            for (Py_ssize_t i = 0; i < n; ++i) {
                py::tuple row(width);
                for (Py_ssize_t j = 0; j < width; ++j)
                    row[j] = iterated_value(dtypes[j], cell(rows, i, j));
                result.append(row);
            }
            return result;
        }
    }
    return py::list(
        table().attr("itertuples")(py::arg("index") = false, py::arg("name") = py::none()));
}

std::size_t StatementResult::size() const { return names_ ? py::len(rows_) : py::len(table_); }

py::object bound_parameters(py::handle params) {
    PyObject *p = params.ptr();
    const bool as_is = p == Py_None || PyTuple_CheckExact(p) || PyDict_CheckExact(p) ||
                       py::hasattr(params, "keys");
    if (as_is) return py::reinterpret_borrow<py::object>(params);
    return py::tuple(py::reinterpret_borrow<py::object>(params));
}

StatementResult run_statement(py::handle con, py::handle sql, py::handle params) {
    py::object cur = con.attr("cursor")();
    try {
        if (params.is_none())
            cur.attr("execute")(sql);
        else
            cur.attr("execute")(sql, params);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_Exception)) throw;
        refused(con, sql, e);
    }
    py::list names;
    for (py::handle column : cur.attr("description")) {
        PyObject *name = PySequence_GetItem(column.ptr(), 0);
        if (!name) throw py::error_already_set();
        names.append(py::reinterpret_steal<py::object>(name));
    }
    py::tuple rows = own_rows(cur.attr("fetchall")());
    cur.attr("close")();
    return StatementResult(py::tuple(names), rows);
}

}  // namespace zelorv
