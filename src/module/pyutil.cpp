/*
 * Keeps the module object in one process-wide reference and builds on it the helpers the other
 * areas call: attribute lookup at call time, reading statements through pandas or the module's own
 * path, and checks on values before they enter a statement or a file name. read_sql chooses
 * between run_statement and whatever `pd.read_sql` the module holds when it is called, and lookup
 * and first_value read one cell of that result. Each check sets a Python error and throws
 * error_already_set, so pybind11 passes that exact error to the caller. set_module must run before
 * module or modattr is called.
 */
#include "module/pyutil.hpp"

#include <cmath>
#include <cstring>

#include "module/warnings.hpp"

namespace zelorv {

namespace {
// A strong reference owned here and released only when set_module replaces it; null until then.
PyObject *the_module = nullptr;
}

py::module_ module() { return py::reinterpret_borrow<py::module_>(the_module); }

void set_module(py::module_ m) {
    // The old module is dropped before the new one is stored; release hands m's reference over, so
    // nothing is decremented when m goes out of scope.
    Py_XDECREF(the_module);
    the_module = m.release().ptr();
}

py::object modattr(const char *name) { return module().attr(name); }

// Imports builtins on every call; after the first time the import returns the module already held
// in sys.modules.
py::object builtin(const char *name) { return py::module_::import("builtins").attr(name); }

py::object next_row(py::handle cur, py::handle sql) {
    // The result of execute is ignored; the row comes from iterating the cursor, and StopIteration
    // reaches the caller as error_already_set.
    cur.attr("execute")(sql);
    return builtin("next")(cur);
}

void raise_from(PyObject *error, py::handle cause, py::handle context) {
    // PyException_SetCause and PyException_SetContext each take over a reference, hence the
    // inc_ref; setting a cause also sets __suppress_context__, as `raise ... from` does.
    PyException_SetCause(error, cause.inc_ref().ptr());
    PyException_SetContext(error, context.inc_ref().ptr());
    PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(error)), error);
    // PyErr_SetObject holds its own reference, so the caller's new reference is dropped here.
    Py_DECREF(error);
    throw py::error_already_set();
}

py::str percent(const char *format, py::tuple values) {
    return py::str(format).attr("__mod__")(values);
}

namespace {

// The read_sql the module holds (pandas' own, or a script's replacement), called as pandas' is;
// the one warning newer pandas gives for every connection not of its own kind is silenced.
py::object guarded_read_sql(py::handle read, py::handle con, py::handle sql, py::handle params) {
    return call_ignoring_warning([&] { return read(sql, con, py::arg("params") = params); },
                                 "pandas only supports", PyExc_UserWarning);
}

}  // namespace

// pandas' read_sql on a DB-API connection is a cursor, its rows and DataFrame.from_records with
// coerce_float; done here without pandas' per-call set-up, and without making the table until a
// caller needs it. pandas hands a list of parameters to the client, which the server's client
// refuses; here, and to a script's replacement, they go as a tuple.
StatementResult read_sql(py::handle con, py::handle sql, py::handle params) {
    // Looked up once per process and kept by a leaked reference, so the identity test below
    // compares against pandas' own function however `pd` is rebound later.
    static PyObject *pandas_read_sql =
        py::object(py::module_::import("pandas.io.sql").attr("read_sql")).release().ptr();
    py::object bound = bound_parameters(params);
    py::object read = modattr("pd").attr("read_sql");
    // Only pandas' own function is replaced by run_statement; anything else found at `pd.read_sql`
    // is called and its table wrapped.
    if (read.is(py::handle(pandas_read_sql))) return run_statement(con, sql, bound);
    return StatementResult(guarded_read_sql(read, con, sql, bound));
}

py::object first_value(const StatementResult &result, const char *column) {
    return result.value(column);
}

py::object first_value(py::handle table, const char *column) {
    return table[py::str(column)].attr("iloc")[py::int_(0)];
}

namespace {

bool text_holds_nul(py::handle text) {
    const Py_ssize_t nul =
        PyUnicode_FindChar(text.ptr(), 0, 0, PyUnicode_GET_LENGTH(text.ptr()), 1);
    // -2 means the search raised; -1 means no NUL.
    if (nul == -2) throw py::error_already_set();
    return nul >= 0;
}

bool name_holds_nul(py::handle name) {
    py::object os = modattr("os");
    if (!PyUnicode_Check(name.ptr()) && !PyBytes_Check(name.ptr()) &&
        !py::isinstance(name, os.attr("PathLike")))
        return false;
    py::object spelled = os.attr("fspath")(name);
    if (PyUnicode_Check(spelled.ptr())) return text_holds_nul(spelled);
    // memchr covers the whole byte length, because a NUL inside bytes does not shorten Py_ssize_t
    // size.
    return std::memchr(PyBytes_AS_STRING(spelled.ptr()), 0, PyBytes_GET_SIZE(spelled.ptr())) !=
           nullptr;
}

}  // namespace

py::str bound_text(py::handle value, const char *argument) {
    py::str text(value);
    if (text_holds_nul(text)) {
        PyErr_Format(PyExc_ValueError,
                     "%s %R holds a NUL character, which no text in a statement may hold", argument,
                     text.ptr());
        throw py::error_already_set();
    }
    return text;
}

py::handle whole_number(py::handle value, const char *argument) {
    PyObject *number = value.ptr();
    const PyNumberMethods *methods = Py_TYPE(number)->tp_as_number;
    // Anything with __index__ (bool, numpy integers) passes at once, as does an object without
    // __float__, which %d then refuses with TypeError.
    if (PyIndex_Check(number) || !methods || !methods->nb_float) return value;
    const double x = PyFloat_AsDouble(number);
    // -1.0 is also a real value, so only a set error indicator marks a failure.
    if (x == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    // 3.0 passes; 2.5 fails because trunc gives 2.0; infinity and NaN fail on isfinite.
    if (std::isfinite(x) && std::trunc(x) == x) return value;
    PyErr_Format(PyExc_ValueError,
                 "%s %R is not a whole number, which a number in a statement must be", argument,
                 number);
    throw py::error_already_set();
}

py::object lookup(py::handle con, py::handle sql, const char *column, py::handle params) {
    return read_sql(con, sql, params).value(column);
}

py::tuple unpack(py::handle values, std::size_t n) {
    PyObject *it = PyObject_GetIter(values.ptr());
    if (!it) {
        // Any error from GetIter is replaced, so the caller always sees Python's unpacking
        // TypeError.
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object",
                     Py_TYPE(values.ptr())->tp_name);
        throw py::error_already_set();
    }
    py::object iter = py::reinterpret_steal<py::object>(it);
    auto next = [&iter]() {
        // A null result means either the end or an error; only an error throws, and the end gives
        // a null object.
        PyObject *v = PyIter_Next(iter.ptr());
        if (!v && PyErr_Occurred()) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(v);
    };
    py::tuple result(n);
    for (std::size_t i = 0; i < n; ++i) {
        py::object v = next();
        if (!v) {
            // For n = 3 and the values [1, 2], the third pull is null and the message reads
            // "expected 3, got 2".
            PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected %zu, got %zu)", n,
                         i);
            throw py::error_already_set();
        }
        result[i] = v;
    }
    // One extra item is pulled to find surplus values; for n = 2 and [1, 2, 3] this raises "too
    // many".
    if (next()) {
        PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zu)", n);
        throw py::error_already_set();
    }
    return result;
}

py::object without_nul(py::object name, const char *argument) {
    if (!name_holds_nul(name)) return name;
    PyErr_Format(PyExc_ValueError,
                 "%s %R holds a NUL character, which no file or folder name can hold", argument,
                 name.ptr());
    throw py::error_already_set();
}

py::object folder_or_cwd(py::object path) {
    // The truth test sends None and the empty text to the current directory; what getcwd returns
    // is not checked.
    return py::bool_(path) ? without_nul(path, "path") : modattr("os").attr("getcwd")();
}

py::object checked_file_name(py::object name) {
    // The result is ignored: the call is made only for its ValueError.
    without_nul(name, "file name");
    py::object contains = name.attr("__contains__");
    // Both separators are refused on every platform.
    const bool separator = contains("/").cast<bool>() || contains("\\").cast<bool>();
    // On Windows os.path.basename also drops a drive, so "C:x" gives "x" and fails the comparison.
    if (separator || !modattr("os").attr("path").attr("basename")(name).equal(name))
        throw py::value_error("file name would leave its folder: " + std::string(py::repr(name)));
    return name;
}

}  // namespace zelorv
