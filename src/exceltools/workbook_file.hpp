// What a workbook file can hold and how it reaches the disk, shared by the report writer and the
// limit-adjustment sheet so that both refuse the same texts and both replace a file only whole.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <string>

namespace workbook_file {
namespace py = pybind11;

// The most characters a sheet cell holds; xlsxwriter would cut a longer text short.
constexpr Py_ssize_t kMaxCellText = 32767;

// The first lone surrogate of a text (a str) and where it stands, or "" when the text has a UTF-8
// form. A lone surrogate has none, so no workbook can store it.
std::string lone_surrogate(py::handle text);

// A sheet name is an attribute of the workbook's XML: a control character (U+0000 to U+001F), a
// lone surrogate, U+FFFE or U+FFFF there makes a file no spreadsheet program opens. ValueError
// naming the sheet, its message begun with `prefix`.
void check_sheet_characters(py::handle name, const std::string &prefix);

// Has `write` write the file to a new path beside `target`, then moves it over `target`, so that a
// failure leaves whatever `target` was; the partial file is removed. In the same folder, so that
// the move replaces the file in one step. A target that cannot be replaced fails with xlsxwriter's
// FileCreateError, as one it cannot create does.
void write_replacing(const py::object &target,
                     const std::function<void(const py::object &)> &write);

}  // namespace workbook_file
