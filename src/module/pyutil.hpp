// Helpers that every area uses to reach the module's own names and the database through pandas.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>

#include "module/statements.hpp"

namespace zelorv {
namespace py = pybind11;

// The module object, once the start-up has created it.
py::module_ module();
void set_module(py::module_ m);

// A module attribute looked up at call time, so that a rebound constant or a replaced library
// name (`zelorv.pymssql`, `zelorv.EPS`) is seen by the next call.
py::object modattr(const char *name);

// Python's own %-formatting: "%d" truncates a fraction and refuses a text or None with TypeError,
// exactly as the statements of the monitoring database expect their numbers.
py::str percent(const char *format, py::tuple values);

template <typename... Args>
py::str percent(const char *format, Args &&...values) {
    return percent(format, py::make_tuple(std::forward<Args>(values)...));
}

// A statement on a connection, read as pandas.read_sql reads it; params are bound by the
// database client, a mapping as it is and any other collection as a tuple. The result gives the
// table (it converts to one) and, without making the table, its columns and values with the types
// the table would give them. A script that puts another read_sql into the module's `pd` has that
// one called instead.
StatementResult read_sql(py::handle con, py::handle sql, py::handle params = py::none());

// The value of `column` in the first row of a result or a table, as table[column].iloc[0] gives
// it: IndexError when there is no row, KeyError without the column.
py::object first_value(const StatementResult &result, const char *column);
py::object first_value(py::handle table, const char *column);

// Raises `error` (a new reference) as Python's `raise error from cause` does in a handler of
// `context`.
[[noreturn]] void raise_from(PyObject *error, py::handle cause, py::handle context);

// A built-in function or type by name (next, len, round, bytes, ...).
py::object builtin(const char *name);

// The next row of a cursor after running `sql` on it; StopIteration when there is none.
py::object next_row(py::handle cur, py::handle sql);

// The text form of `value`, as a statement binds it (an order number, a batch number, a pattern);
// ValueError naming `argument` when it holds a NUL, which the server's client would end the
// statement at and the embedded database would end the text at, so that another row would match.
py::str bound_text(py::handle value, const char *argument);

// `value` unchanged, for a statement's %d; ValueError naming `argument` when it is a number that
// is not whole (a fraction, an infinity, a NaN), which the formatting would cut to another row's
// number. Whole numbers of any type pass (a script takes them from tables: 1.0, numpy integers);
// what is no real number (a text, none) is left to the formatting's TypeError.
py::handle whole_number(py::handle value, const char *argument);

// The first-row lookup most of the module's queries are made of.
py::object lookup(py::handle con, py::handle sql, const char *column,
                  py::handle params = py::none());

// The `n` values of `values`, taken as Python's unpacking `a, b, c = values` takes them, with its
// TypeError for a value that cannot be iterated and its ValueError for too few or too many.
py::tuple unpack(py::handle values, std::size_t n);

// `name` (a text, bytes or a path-like object) unchanged; ValueError naming `argument` when it
// holds a NUL, which no file or folder name can hold and the system's calls refuse with a bare
// "embedded null byte". Anything else is left to the call it is passed to.
py::object without_nul(py::object name, const char *argument);

// The folder an output goes to: `path` when it is true, else the current working directory, as
// given (not made absolute); a `path` holding a NUL is refused by without_nul.
py::object folder_or_cwd(py::object path);

// A file name built from database texts or a caller's label, returned unchanged; ValueError naming
// it when it holds a path separator (either kind, whatever the platform: the texts come from the
// plant's Windows side) or a drive, so that the file cannot land outside the folder it is put in,
// or a NUL.
py::object checked_file_name(py::object name);

}  // namespace zelorv
