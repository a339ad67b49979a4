// The result of one statement, read from the connection's cursor: the column names and the rows
// the client handed out. A caller that needs a value of it gets that value with the type the
// pandas table of the same rows would give it, without the table being made; a caller that needs
// the table gets the one pandas.read_sql makes from those rows, made once when first asked for.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>

namespace zelorv {
namespace py = pybind11;

class StatementResult {
  public:
    // The column names and the rows, in tuples of the result's own; each row as the client gave it.
    StatementResult(py::tuple names, py::tuple rows);
    // A table made elsewhere (by a replaced read_sql).
    explicit StatementResult(py::object table);

    // The table, as pandas.read_sql makes it from these rows.
    py::object table() const;
    operator py::object() const { return table(); }

    // table[column]: the column as a Series (or the columns of that name, when it is repeated).
    py::object column(const char *name) const;
    py::object operator[](const char *name) const { return column(name); }

    // table[column].iloc[position]: IndexError past the last row, KeyError without the column.
    py::object value(const char *name, py::ssize_t position = 0) const;

    // table.iloc[0]: the first row as a Series labelled by column name; IndexError without one.
    py::object first_row() const;

    // list(table.columns): the column names.
    py::list names() const;

    // list(table.itertuples(index=False, name=None)): each row a tuple of the values as iterating
    // the table's columns gives them (built-in numbers for number columns).
    py::list rows() const;

    // len(table): the number of rows.
    std::size_t size() const;

  private:
    // Whether the rows are a list of tuples as wide as the names and every name is a text, so that
    // values can be read from the rows directly.
    bool plain_rows() const;
    // The position of the column called `name` when it is there once in plain rows; -1 otherwise.
    py::ssize_t plain_column(const char *name) const;

    py::object names_, rows_;
    mutable py::object table_;
};

// Parameters as the server's client accepts them: a mapping as it is, any other collection as a
// tuple (the client refuses a list), none as none.
py::object bound_parameters(py::handle params);

// Runs `sql` on a new cursor of `con` as read_sql does, with `params` (from bound_parameters, or
// none) bound by the client, and keeps what it returned. A statement the client refuses raises
// pandas' DatabaseError from the client's error, after a rollback, as read_sql does.
StatementResult run_statement(py::handle con, py::handle sql, py::handle params);

}  // namespace zelorv
