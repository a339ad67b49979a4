// The EO limit-adjustment sheet: an xlsx worksheet in which an engineer re-tunes the limits of a
// channel's EOs. The module only lays out texts, formats and formulas; the spreadsheet
// application evaluates them.
#include <cmath>

#include "capability/capability.hpp"
#include "exceltools/output_file.hpp"
#include "module/pyutil.hpp"

namespace zelorv::capability {

namespace {

struct Group {
    int first_col;
    int last_col;
    const char *text;
};

const Group kGroups[] = {
    {0, 1, "监控设置"},
    {2, 4, "参考值"},
    {5, 6, "调整基准"},
    {7, 9, "调整系数"},
    {10, 11, "调整值"},
    {12, 13, "设置值"},
    {14, 16, "实际设置区间百分比"},
};

const char *const kColumnHeaders[] = {
    "通道",  "监控条件", "下限",  "上限",  "中心",  "基准",  "基准系数", "移动M",     "下限A",
    "上限B", "下限C",    "上限D", "下限L", "上限U", "下限%", "上限%",    "区间宽度%",
};

// Formulas of a data row, in the order they are written. The centre and basis formulas take the
// row number as {0} and the grid as {1}; the others are written for row 4, and every "4" in them
// stands for the row.
struct Formula {
    int col;
    const char *text;
    const char *format;
    bool for_row_four;
};

const Formula kFormulas[] = {
    {4, "($D{0}+$C{0})/2", "1", false},      {5, "($D{0}-$C{0})/{1}", "1", false},
    {6, "$F{0}/$E{0}", "percentage", false}, {10, "$C4+$F4*($H4+$I4)", "1", true},
    {11, "$F4*($H4+$J4)+$D4", "1", true},    {12, "CEILING($K4, 1)", "1", true},
    {13, "CEILING($L4, 1)", "1", true},      {14, "1-$M4/$E4", "percentage", true},
    {15, "$N4/$E4-1", "percentage", true},   {16, "($N4-$M4)/$E4", "percentage", true},
};

// The coefficients the engineer types in: shift, lower and upper.
const int kInputColumns[] = {7, 8, 9};

// One format of the table; a missing one fails with the mapping's own KeyError.
py::object entry(py::handle fmt, const char *name) { return fmt[py::str(name)]; }

// The worksheet reports a cell it cannot write (a row outside the sheet) by a negative return,
// not by an exception; a sheet that lacks its cells must not pass for a written one.
void written(py::handle result, py::handle row, int col) {
    if (!PyLong_Check(result.ptr()) || PyLong_AsLong(result.ptr()) >= 0) return;
    PyErr_Format(PyExc_ValueError, "the worksheet refused the cell at row %R, column %d (code %R)",
                 row.ptr(), col, result.ptr());
    throw py::error_already_set();
}

// The date cell carries no format, so it is written before the format table is consulted.
py::object writeheader(py::object worksheet, py::object fmt, py::object row) {
    py::object group_row = row + py::int_(1);
    py::object header_row = row + py::int_(2);
    written(worksheet.attr("merge_range")(row, 0, row, 1, py::str(modattr("today")), py::none()),
            row, 0);
    py::object center = entry(fmt, "center");
    for (const auto &g : kGroups)
        written(worksheet.attr("merge_range")(group_row, g.first_col, group_row, g.last_col, g.text,
                                              center),
                group_row, g.first_col);
    int col = 0;
    for (const char *text : kColumnHeaders) {
        written(worksheet.attr("write_string")(header_row, col, text, center), header_row, col);
        ++col;
    }
    return row + py::int_(3);
}

void write_formulas(py::handle worksheet, py::handle fmt, py::handle row, py::handle grid) {
    py::str n(py::reinterpret_borrow<py::object>(row) + py::int_(1));
    for (const auto &f : kFormulas) {
        py::str text(f.text);
        py::object formula =
            f.for_row_four ? text.attr("replace")("4", n) : text.attr("format")(n, grid);
        written(worksheet.attr("write_formula")(row, f.col, formula, entry(fmt, f.format)), row,
                f.col);
    }
}

void write_inputs(py::handle worksheet, py::handle fmt, py::handle row) {
    for (int col : kInputColumns)
        written(worksheet.attr("write_blank")(row, col, py::none(), entry(fmt, "0")), row, col);
}

// Progress of one row through the context manager: formulas when the caller's block is entered,
// the input cells only once the block has completed normally.
constexpr int kBeforeBlock = 0, kInBlock = 1, kDone = 2;

py::object next_stage(py::object cells) {
    const int stage = cells.attr("stage").cast<int>();
    cells.attr("stage") = py::int_(stage == kBeforeBlock ? kInBlock : kDone);
    py::object worksheet = cells.attr("worksheet"), fmt = cells.attr("fmt");
    py::object row = cells.attr("row");
    if (stage == kBeforeBlock) {
        write_formulas(worksheet, fmt, row, cells.attr("grid"));
        return py::none();
    }
    if (stage == kInBlock) write_inputs(worksheet, fmt, row);
    throw py::stop_iteration();
}

// A failure of the caller's block: nothing more is written and the failure goes on unchanged.
// The arguments are checked and the exception made as a generator's throw() does, so that no
// traceback is ever set on an object that is no exception.
py::object throw_into(py::object cells, py::object type, py::object value, py::object trace) {
    if (!trace.is_none() && !PyTraceBack_Check(trace.ptr()))
        throw py::type_error("throw() third argument must be a traceback object");
    if (PyExceptionInstance_Check(type.ptr())) {
        if (!value.is_none())
            throw py::type_error("instance exception may not have a separate value");
        value = type;
        type =
            py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject *>(Py_TYPE(type.ptr())));
    } else if (!PyExceptionClass_Check(type.ptr())) {
        PyErr_Format(PyExc_TypeError,
                     "exceptions must be classes or instances deriving from BaseException, not %s",
                     Py_TYPE(type.ptr())->tp_name);
        throw py::error_already_set();
    }
    cells.attr("stage") = py::int_(kDone);
    PyObject *kind = type.release().ptr(), *error = value.release().ptr(), *tb = nullptr;
    PyErr_NormalizeException(&kind, &error, &tb);
    if (!trace.is_none() && error) PyException_SetTraceback(error, trace.ptr());
    PyErr_Restore(kind, error, trace.is_none() ? tb : trace.release().ptr());
    throw py::error_already_set();
}

// The generator-like object that contextmanager drives: next() on entry and on normal exit,
// throw() when the block fails.
py::object row_cells_type() {
    py::dict ns;
    ns["__module__"] = "zelorv";
    ns["__iter__"] = instance_method(py::cpp_function([](py::object self) { return self; },
                                                      py::name("__iter__"), py::arg("self")));
    ns["__next__"] =
        instance_method(py::cpp_function(&next_stage, py::name("__next__"), py::arg("self")));
    ns["throw"] = instance_method(py::cpp_function(&throw_into, py::name("throw"), py::arg("self"),
                                                   py::arg("type"), py::arg("value") = py::none(),
                                                   py::arg("traceback") = py::none()));
    py::handle type(reinterpret_cast<PyObject *>(&PyType_Type));
    return type("RowCells", py::tuple(), ns);
}

py::object make_row_cells(py::handle cells_type, py::object worksheet, py::object fmt,
                          py::object row, py::object grid) {
    py::object cells = cells_type();
    cells.attr("worksheet") = worksheet;
    cells.attr("fmt") = fmt;
    cells.attr("row") = row;
    cells.attr("grid") = grid;
    cells.attr("stage") = py::int_(kBeforeBlock);
    return cells;
}

// Runs `block` inside the context manager `manager`, as a with statement does.
template <typename Block>
void with(py::object manager, Block block) {
    manager.attr("__enter__")();
    try {
        block();
    } catch (py::error_already_set &e) {
        // A failure raised in C++ code has no traceback yet.
        py::object trace = e.trace() ? e.trace() : py::none();
        if (!py::bool_(manager.attr("__exit__")(e.type(), e.value(), trace))) throw;
        return;
    }
    manager.attr("__exit__")(py::none(), py::none(), py::none());
}

py::dict sheet_formats(py::object workbook) {
    auto add = [&](py::dict properties) {
        properties["border"] = 1;
        return workbook.attr("add_format")(properties);
    };
    py::dict fmt;
    fmt["center"] = add(py::dict(py::arg("align") = "center"));
    fmt["percentage"] = add(py::dict(py::arg("num_format") = "0.00%"));
    fmt["0"] = add(py::dict());
    fmt["1"] = add(py::dict(py::arg("num_format") = "0.00"));
    return fmt;
}

// The cell at `row` and `col` (one of the first columns) as a message names it: "B4 of sheet 'S'".
std::string cell_name(py::handle worksheet, py::handle row, int col) {
    py::object number = py::reinterpret_borrow<py::object>(row) + py::int_(1);
    return std::string(1, static_cast<char>('A' + col)) + std::string(py::str(number)) +
           " of sheet " + std::string(py::repr(worksheet.attr("get_name")()));
}

// A text no cell holds is refused naming the cell, before the workbook is closed: a lone
// surrogate would fail only then, and the writer would answer a long one with a bare code.
void check_cell_text(py::handle worksheet, py::handle row, int col, py::handle text) {
    if (PyUnicode_GET_LENGTH(text.ptr()) > output_file::kMaxCellText)
        throw py::value_error("the text for cell " + cell_name(worksheet, row, col) +
                              " is longer than the " + std::to_string(output_file::kMaxCellText) +
                              " characters a cell holds");
    const std::string surrogate = output_file::lone_surrogate(text);
    if (!surrogate.empty())
        throw py::value_error("the text for cell " + cell_name(worksheet, row, col) +
                              " holds a lone surrogate (" + surrogate +
                              "), which no cell can hold");
}

// What the first columns of a limit row hold, as a message names them.
const char *const kLimitColumns[] = {"channel number", "EO name", "lower limit", "upper limit"};

// A cell holds no NaN or infinity: the writer would refuse one citing an option of its own that
// the caller cannot set, so the value is named here instead.
void check_finite(py::handle worksheet, py::handle row, int col, py::handle value) {
    if (PyBool_Check(value.ptr()) || !PyNumber_Check(value.ptr())) return;
    const double number = PyFloat_AsDouble(value.ptr());
    if (number == -1.0 && PyErr_Occurred()) {
        // Not a number a cell takes; the writer says so in its own words.
        PyErr_Clear();
        return;
    }
    if (std::isfinite(number)) return;
    throw py::value_error(std::string("the ") + kLimitColumns[col] + " for cell " +
                          cell_name(worksheet, row, col) + " is " + std::string(py::repr(value)) +
                          "; a cell holds only a finite number");
}

// A text goes in as text: the writer's own write() would make one beginning with "=" or "{=" a
// formula and a URL a hyperlink, and names and limits come from the database.
void write_value(py::handle worksheet, py::handle row, int col, py::handle value,
                 py::handle format) {
    const bool is_text = PyUnicode_Check(value.ptr());
    if (is_text)
        check_cell_text(worksheet, row, col, value);
    else
        check_finite(worksheet, row, col, value);
    written(worksheet.attr(is_text ? "write_string" : "write")(row, col, value, format), row, col);
}

void write_limits(py::object worksheet, py::dict fmt, py::object row, py::object eos,
                  py::object names, py::object channel_nr) {
    py::iterator name = py::iter(names), limits = py::iter(eos);
    const auto end = py::iterator::sentinel();
    // As zip() does: a name is taken first, and the shorter list ends the rows.
    for (; name != end && limits != end; ++name, ++limits) {
        py::handle pair = *limits, text = *name;
        with(modattr("writerow")(worksheet, fmt, row), [&] {
            write_value(worksheet, row, 0, channel_nr, entry(fmt, "center"));
            write_value(worksheet, row, 1, text, entry(fmt, "0"));
            py::object lower = pair[py::int_(0)];
            write_value(worksheet, row, 2, lower, entry(fmt, "0"));
            py::object upper = pair[py::int_(1)];
            write_value(worksheet, row, 3, upper, entry(fmt, "0"));
        });
        row = row + py::int_(1);
    }
}

// The workbook is assembled in memory, not in temporary files of the system's temporary folder,
// which a failure while closing would leave behind, and reaches its file only once complete, so
// that a failure leaves an earlier file as it was.
void eowrite(py::object book, py::object sheet, py::object eos, py::object names,
             py::object channel_nr, py::object firstrow) {
    if (!py::bool_(book.attr("endswith")(".xlsx"))) book = book + py::str(".xlsx");
    py::str sheet_name(sheet);
    output_file::check_sheet_characters(sheet_name, "");
    py::object content = modattr("io").attr("BytesIO")();
    py::object workbook =
        modattr("xlsxwriter").attr("Workbook")(content, py::dict(py::arg("in_memory") = true));
    py::object worksheet = workbook.attr("add_worksheet")(sheet_name);
    worksheet.attr("set_column")("A:A", 4);
    worksheet.attr("set_column")("C:D", 6);
    py::dict fmt = sheet_formats(workbook);
    py::object row = modattr("writeheader")(worksheet, fmt, firstrow);
    write_limits(worksheet, fmt, row, eos, names, channel_nr);
    workbook.attr("close")();
    output_file::write_workbook(book, content);
}

}  // namespace

void register_sheet(py::module_ &m) {
    m.def("writeheader", &writeheader, py::arg("worksheet"), py::arg("fmt"), py::arg("row"));
    py::object cells_type = row_cells_type();
    py::cpp_function rows(
        [cells_type](py::object worksheet, py::object fmt, py::object row, py::object grid) {
            return make_row_cells(cells_type, worksheet, fmt, row, grid);
        },
        py::name("writerow"), py::scope(m), py::arg("worksheet"), py::arg("fmt"), py::arg("row"),
        py::arg("grid") = 10);
    py::object writerow = m.attr("contextmanager")(rows);
    writerow.attr("__qualname__") = "writerow";
    m.attr("writerow") = writerow;
    m.def("eowrite", &eowrite, py::arg("book"), py::arg("sheet"), py::arg("eos"), py::arg("names"),
          py::arg("channel_nr") = 1, py::arg("firstrow") = 0);
}

}  // namespace zelorv::capability
