// One value of a report row, taken out of Python when the row arrives so that a value the
// workbook cannot hold is refused at the call that brought it, not at a later save.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <variant>

namespace exceltools {
namespace py = pybind11;

// Wall-clock fields of a date-time; a time zone, if any, is dropped because a sheet cell has none.
struct DateTime {
    int year, month, day, hour, minute, second, microsecond;
};

struct Blank {};

using Cell = std::variant<Blank, bool, double, std::string, DateTime>;

// `column` only names the value in the error message.
Cell to_cell(py::handle value, const std::string &column);

// A naive datetime.datetime for xlsxwriter's write_datetime.
py::object to_python(const DateTime &value);

}  // namespace exceltools
