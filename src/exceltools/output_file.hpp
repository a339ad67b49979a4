// The files the process writes: what a workbook can hold and how it reaches the disk, shared by
// the report writer and the limit-adjustment sheet so that both refuse the same texts and both
// replace a file only whole; and which file a path names, shared by the report writer and the PDF
// documents so that each keeps one workbook or document per file.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <string>

namespace output_file {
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

// The file at `path` (absolute) as the system resolves it: the name in the platform's case rules
// within its folder, the folder by its device and inode where it exists, so that a symlink, a
// leading "//", "out/r.xlsx", "./out/r.xlsx" and the absolute form all give one key. Where the
// folder does not exist the key is made from its resolved path, and `folder_found` is false: the
// key of a folder made later is another.
struct FileKey {
    py::str key;
    bool folder_found;
};
FileKey file_key(const py::object &path);

}  // namespace output_file
