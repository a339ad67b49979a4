// One value of a report row, taken out of Python when the row arrives so that a value the
// workbook cannot hold is refused at the call that brought it, not at a later save.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <variant>

#include "output_file.hpp"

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

// A text (a str) as UTF-8. A lone surrogate has no UTF-8 form and so no place in a workbook:
// ValueError, saying in `what` whose text it is.
std::string utf8(py::handle text, const std::string &what);

// A naive datetime.datetime for xlsxwriter's write_datetime.
py::object to_python(const DateTime &value);

}  // namespace exceltools
