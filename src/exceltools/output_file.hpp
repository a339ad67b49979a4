// The files the process writes: what a workbook can hold and how every output reaches the disk,
// shared by the report writer, the limit-adjustment sheet, the PDF documents and the reference
// files, so that all of them refuse the same texts and keep an earlier file until the new one is
// complete; and which file a path names, so that each file has one workbook or document.
#pragma once

#include <pybind11/pybind11.h>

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

// A file of the module's own in the system's temporary folder, binary, read and write, that holds
// an output (`target` names it, for a user who finds it after a process was killed) until it is
// complete. Gone when closed, and where the system allows, also when the process dies.
py::object scratch_file(const py::object &target);

// Writes `content`, the complete output (a bytes object, or a binary file read from its start),
// to `target` as a plain write of the file would: through a symlink, to every hard link, keeping
// an existing file's mode, owner and group; a file its user may not write is refused. A file made
// beside the target replaces it where that loses none of this; otherwise the content is written
// in place, so that a failure, a full disk among them, leaves the earlier content as it was.
// Errors are OSErrors naming `target` as given, never a file of the module's own.
void write_complete(const py::object &target, const py::object &content);

// As write_complete, with a failure raised as xlsxwriter's FileCreateError, as one the workbook
// writer cannot create is.
void write_workbook(const py::object &target, const py::object &content);

// The file at `path` as the system resolves it: its own links and its folder's followed, then
// the device and file number of the file where it exists, else of its folder with the name in the
// platform's case rules, else (a folder not made yet, or a system that gives no file number) the
// resolved path. So a symlink, a hard link, "//", "./out/r.xlsx" and the absolute form of one
// file give one key, and two files never share one. Work it out again for each comparison: the
// key of a file changes when the file or its folder is made.
py::str file_key(const py::object &path);

}  // namespace output_file
