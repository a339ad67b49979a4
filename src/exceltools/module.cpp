// Stand-in for the outside report module: zelorv asks excelwrite() for its report writer at
// start-up, hands it one row per call and asks it to save.
#include <memory>

#include "writer.hpp"

namespace py = pybind11;
using exceltools::ReportWriter;

namespace {

// A writer made by ReportWriter.__new__ alone has no C++ part: the binding would hand its
// methods storage that holds no writer. Every call on it is refused.
ReportWriter &made(const py::handle &self) {
    auto *instance = reinterpret_cast<py::detail::instance *>(self.ptr());
    py::detail::value_and_holder held = instance->get_value_and_holder();
    if (!held.holder_constructed())
        throw py::type_error(
            "exceltools: this ReportWriter was never made; get one from "
            "excelwrite()");
    return *static_cast<ReportWriter *>(held.value_ptr());
}

}  // namespace

PYBIND11_MODULE(exceltools, m) {
    // Each function's text begins with its signature in the form help() and inspect.signature
    // read; pybind11's own signature line in front of it would hide it.
    py::options options;
    options.disable_function_signatures();
    m.doc() = "Collects report rows per workbook and sheet and writes them with xlsxwriter.";

    py::class_<ReportWriter>(
        m, "ReportWriter",
        "The report writer: rows kept per workbook and sheet, every workbook written\n"
        "complete on each save. Made by excelwrite().")
        .def(
            "__call__",
            [](const py::object &w, const py::object &path, const py::object &sheet,
               const py::object &values,
               const py::object &names) { made(w).add_row(path, sheet, values, names); },
            py::arg("path"), py::arg("sheet"), py::arg("values"), py::arg("names"),
            "__call__(self, path, sheet, values, names)\n--\n\n"
            "Keeps one row of `values` under the column `names` for the sheet `sheet`\n"
            "of the workbook `path`.")
        // zelorv calls save(1); the argument is required so a mistaken call shape shows, but
        // its value means nothing here: every save writes every workbook in full.
        .def(
            "save", [](const py::object &w, py::object) { made(w).save(); }, py::arg("flag"),
            "save(self, flag)\n--\n\n"
            "Writes every workbook held so far, complete, to its path; `flag` is not used.")
        .def(
            "__repr__", [](const py::object &w) { return made(w).repr(); },
            "__repr__(self)\n--\n\nThe numbers of workbooks, sheets and rows held.");

    // A fresh writer per call: zelorv calls this once, and tests get writers that share nothing.
    m.def(
        "excelwrite", [] { return std::make_unique<ReportWriter>(); },
        "excelwrite()\n--\n\nA new report writer, holding no rows.");
}
