// Stand-in for the outside report module: zelorv asks excelwrite() for its report writer at
// start-up, hands it one row per call and asks it to save.
#include "writer.hpp"

namespace py = pybind11;
using exceltools::ReportWriter;

PYBIND11_MODULE(exceltools, m) {
    m.doc() = "Collects report rows per workbook and sheet and writes them with xlsxwriter.";

    py::class_<ReportWriter>(m, "ReportWriter")
        .def("__call__", &ReportWriter::add_row, py::arg("path"), py::arg("sheet"),
             py::arg("values"), py::arg("names"),
             "Keep one row of `values` under column `names` for sheet `sheet` of workbook `path`.")
        // zelorv calls save(1); the argument is required so a mistaken call shape shows, but
        // its value means nothing here: every save writes every workbook in full.
        .def(
            "save", [](const ReportWriter &w, py::object) { w.save(); }, py::arg("flag"),
            "Write every workbook held so far, complete, to its path.")
        .def("__repr__", &ReportWriter::repr);

    // A fresh writer per call: zelorv calls this once, and tests get writers that share nothing.
    m.def(
        "excelwrite", [] { return ReportWriter(); }, "The report writer.");
}
