#include "writer.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace exceltools {
namespace {

// The most columns a sheet row holds.
constexpr size_t kMaxColumns = 16384;

bool ends_with(const std::string &text, const std::string &tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Characters, not UTF-8 bytes: the sheet name limit counts what the user sees.
size_t char_count(const std::string &utf8) {
    return std::count_if(utf8.begin(), utf8.end(),
                         [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// The same rules xlsxwriter applies when it saves, and the characters no workbook holds in a sheet
// name; checked here so that a bad name fails the call that brought it instead of losing every
// workbook at the next save.
void check_sheet_name(py::handle text, const std::string &name) {
    output_file::check_sheet_characters(text, "exceltools: ");
    size_t length = char_count(name);
    if (length == 0 || length > 31)
        throw py::value_error("exceltools: sheet name '" + name + "' must be 1 to 31 characters");
    if (name.find_first_of("[]:*?/\\") != std::string::npos)
        throw py::value_error("exceltools: sheet name '" + name + "' holds one of []:*?/\\");
    if (name.front() == '\'' || name.back() == '\'')
        throw py::value_error("exceltools: sheet name '" + name +
                              "' must not begin or end with an apostrophe");
}

std::string folded(const std::string &text) {
    return py::str(text).attr("casefold")().cast<std::string>();
}

// The start of a long text, enough to tell which one a message means.
std::string shown(py::handle text) {
    constexpr Py_ssize_t kShown = 40;
    if (PyUnicode_GET_LENGTH(text.ptr()) <= kShown) return py::repr(text);
    return std::string(py::repr(text[py::slice(0, kShown, 1)])) + "...";
}

// A column name heads its column in a header cell, so it is held to a cell's length. Read from a
// copy of the caller's list: a name's __repr__ may change the list while it is read.
std::vector<std::string> column_names(const py::tuple &names) {
    std::vector<std::string> result;
    for (size_t i = 0; i < names.size(); ++i) {
        py::object name = names[i];
        if (!PyUnicode_Check(name.ptr()))
            throw py::type_error("exceltools: column names must be texts");
        if (PyUnicode_GET_LENGTH(name.ptr()) > output_file::kMaxCellText)
            throw py::value_error("exceltools: column name " + shown(name) +
                                  " is longer than a sheet cell holds (" +
                                  std::to_string(output_file::kMaxCellText) + " characters)");
        result.push_back(utf8(name, "column name " + shown(name)));
    }
    return result;
}

// The entries of a list as they are now, each held: what a callback does to the list later
// changes nothing of the row.
py::tuple list_of(py::handle list, const char *what) {
    if (!PyList_Check(list.ptr()))
        throw py::type_error(std::string("exceltools: the ") + what + " must be a list, not " +
                             Py_TYPE(list.ptr())->tp_name);
    return py::reinterpret_steal<py::tuple>(PyList_AsTuple(list.ptr()));
}

std::string text_of(py::handle text, const char *what) {
    if (!PyUnicode_Check(text.ptr()))
        throw py::type_error(std::string("exceltools: the ") + what + " must be a text, not " +
                             Py_TYPE(text.ptr())->tp_name);
    return utf8(text, std::string(what) + " " + shown(text));
}

std::vector<Cell> cells(const py::tuple &values, const std::vector<std::string> &names) {
    std::vector<Cell> result;
    for (size_t i = 0; i < names.size(); ++i) result.push_back(to_cell(values[i], names[i]));
    return result;
}

// The formats a workbook shares between its sheets.
struct Formats {
    py::object header;
    py::object datetime;
};

Formats make_formats(py::object workbook) {
    py::dict header, datetime;
    header["bold"] = true;
    datetime["num_format"] = "yyyy-mm-dd hh:mm:ss.000";
    return {workbook.attr("add_format")(header), workbook.attr("add_format")(datetime)};
}

// xlsxwriter reports a cell it could not write (beyond the sheet, text too long) with a
// negative return instead of an exception; a report must not lose a value silently.
void check(py::object result, const std::string &sheet, int row, int col) {
    if (!result.is_none() && result.cast<int>() < 0)
        throw std::runtime_error("exceltools: sheet '" + sheet + "' refused the cell at row " +
                                 std::to_string(row) + ", column " + std::to_string(col) +
                                 " (code " + std::to_string(result.cast<int>()) + ")");
}

py::object write_cell(py::object ws, int row, int col, const Cell &cell, const Formats &fmt) {
    struct Visitor {
        py::object ws;
        int row, col;
        const Formats &fmt;
        py::object operator()(Blank) const { return py::int_(0); }
        py::object operator()(bool v) const { return ws.attr("write_boolean")(row, col, v); }
        py::object operator()(double v) const { return ws.attr("write_number")(row, col, v); }
        py::object operator()(const std::string &v) const {
            // write_string, not write: a text beginning with '=' stays text, not a formula.
            return ws.attr("write_string")(row, col, v);
        }
        py::object operator()(const DateTime &v) const {
            return ws.attr("write_datetime")(row, col, to_python(v), fmt.datetime);
        }
    };
    return std::visit(Visitor{ws, row, col, fmt}, cell);
}

void write_header(py::object ws, const Sheet &sheet, int row, const Row &r, const Formats &fmt) {
    for (size_t col = 0; col < r.names.size(); ++col)
        check(ws.attr("write_string")(row, col, r.names[col], fmt.header), sheet.name, row, col);
}

void write_values(py::object ws, const Sheet &sheet, int row, const Row &r, const Formats &fmt) {
    for (size_t col = 0; col < r.cells.size(); ++col)
        check(write_cell(ws, row, col, r.cells[col], fmt), sheet.name, row, col);
}

// Widest value per column, so that date-times do not show as "#####" when opened.
void set_widths(py::object ws, const Sheet &sheet) {
    std::vector<size_t> widths;
    auto widen = [&](size_t col, size_t width) {
        if (widths.size() <= col) widths.resize(col + 1, 8);
        widths[col] = std::max(widths[col], std::min<size_t>(width, 60));
    };
    for (const Row &r : sheet.rows)
        for (size_t col = 0; col < r.names.size(); ++col) {
            widen(col, char_count(r.names[col]) + 2);
            if (std::holds_alternative<DateTime>(r.cells[col])) widen(col, 24);
        }
    for (size_t col = 0; col < widths.size(); ++col) ws.attr("set_column")(col, col, widths[col]);
}

// A header row opens the sheet and again wherever the column names differ from the row before.
void write_sheet(py::object workbook, const Sheet &sheet, const Formats &fmt) {
    py::object ws = workbook.attr("add_worksheet")(sheet.name);
    int row = 0;
    const std::vector<std::string> *names = nullptr;
    for (const Row &r : sheet.rows) {
        if (!names || *names != r.names) write_header(ws, sheet, row++, r, fmt);
        names = &r.names;
        write_values(ws, sheet, row++, r, fmt);
    }
    set_widths(ws, sheet);
}

void make_folders(const std::string &path) {
    py::module_ os = py::module_::import("os");
    py::object folder = os.attr("path").attr("dirname")(path);
    if (py::len(folder) > 0) os.attr("makedirs")(folder, py::arg("exist_ok") = true);
}

// The workbook is assembled in memory and reaches its file only once complete, so that a failure
// on the way leaves an earlier file as it was and no file of the module's own anywhere.
void write_book(py::module_ xlsxwriter, const Book &book) {
    make_folders(book.path);
    py::dict options;
    // A NaN or infinite measurement becomes an error cell instead of failing the whole save.
    options["nan_inf_to_errors"] = true;
    options["in_memory"] = true;
    py::object content = py::module_::import("io").attr("BytesIO")();
    py::object workbook = xlsxwriter.attr("Workbook")(content, options);
    Formats fmt = make_formats(workbook);
    for (const Sheet &sheet : book.sheets) write_sheet(workbook, sheet, fmt);
    workbook.attr("close")();
    output_file::write_workbook(py::str(book.path), content);
}

// The writers of the process, by address; each enters itself when made and leaves when gone.
std::vector<const ReportWriter *> &writers() {
    static std::vector<const ReportWriter *> all;
    return all;
}

// The workbooks of one writer, as paths: copied out before any of them is looked up, because a
// lookup runs Python code that may make or drop writers and workbooks.
struct HeldPaths {
    const ReportWriter *writer;
    std::vector<std::string> paths;
};

}  // namespace

class ReportWriter::Busy {
  public:
    explicit Busy(ReportWriter &writer) : writer_(writer) {
        if (writer_.busy_)
            throw std::runtime_error(
                "exceltools: the report writer is already taking a row or saving; a row or "
                "save started from inside that one is refused");
        writer_.busy_ = true;
    }
    ~Busy() { writer_.busy_ = false; }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;

  private:
    ReportWriter &writer_;
};

ReportWriter::ReportWriter() { writers().push_back(this); }

ReportWriter::~ReportWriter() {
    std::vector<const ReportWriter *> &all = writers();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

// Taken as objects and checked here, so that a refusal names the argument instead of listing
// every argument of the call, the whole row among them.
void ReportWriter::add_row(const py::object &path_text, const py::object &sheet_text,
                           const py::object &value_list, const py::object &name_list) {
    Busy busy(*this);
    const py::tuple values = list_of(value_list, "values");
    const py::tuple names = list_of(name_list, "column names");
    const std::string path = text_of(path_text, "workbook path");
    if (!ends_with(path, ".xlsx"))
        throw py::value_error("exceltools: workbook path '" + path + "' must end with .xlsx");
    const std::string sheet_name = text_of(sheet_text, "sheet name");
    check_sheet_name(sheet_text, sheet_name);
    if (values.size() != names.size())
        throw py::value_error("exceltools: " + std::to_string(values.size()) + " values for " +
                              std::to_string(names.size()) + " column names");
    if (values.empty()) throw py::value_error("exceltools: a row needs at least one value");
    if (values.size() > kMaxColumns)
        throw py::value_error("exceltools: a row of " + std::to_string(values.size()) +
                              " values is wider than a sheet, which holds " +
                              std::to_string(kMaxColumns) + " columns");
    // Convert everything before touching the store, so a refused row leaves no trace.
    Row row{column_names(names), {}};
    row.cells = cells(values, row.names);
    Book &target = books_[book(path)];
    sheet(target, sheet_name).rows.push_back(std::move(row));
}

// A workbook is known by its file, so that a symlink, a hard link, "//", "out/r.xlsx",
// "./out/r.xlsx" and the absolute form all reach one workbook; a file another writer holds is
// refused. The path is made absolute as given, not normalised, so that it names the file the key
// names, and the file of the working directory at this call, whatever it is at the save. The same
// spelling is the same workbook without asking the file system again. The index of the workbook
// in books_, which nothing can change while the writer is busy.
size_t ReportWriter::book(const std::string &path) {
    py::module_ os = py::module_::import("os");
    py::object os_path = os.attr("path");
    const std::string absolute =
        os_path.attr("isabs")(path).cast<bool>()
            ? path
            : os_path.attr("join")(os.attr("getcwd")(), path).cast<std::string>();
    for (size_t i = 0; i < books_.size(); ++i)
        if (books_[i].path == absolute) return i;
    std::vector<HeldPaths> held;
    for (const ReportWriter *writer : writers()) {
        held.push_back({writer, {}});
        for (const Book &b : writer->books_) held.back().paths.push_back(b.path);
    }
    py::str file = output_file::file_key(py::str(absolute));
    for (const HeldPaths &h : held)
        for (size_t i = 0; i < h.paths.size(); ++i) {
            if (!output_file::file_key(py::str(h.paths[i])).equal(file)) continue;
            if (h.writer == this) return i;
            throw py::value_error("exceltools: workbook '" + absolute +
                                  "' is the file of workbook '" + h.paths[i] +
                                  "', which another report writer holds; one file has one writer");
        }
    books_.push_back({absolute, {}});
    return books_.size() - 1;
}

// Sheet names that differ only in case are one sheet to a spreadsheet program, and xlsxwriter
// refuses the second at save; refuse it here, at the call that introduces it.
Sheet &ReportWriter::sheet(Book &book, const std::string &name) {
    for (Sheet &s : book.sheets) {
        if (s.name == name) return s;
        if (folded(s.name) == folded(name))
            throw py::value_error("exceltools: sheet '" + name + "' clashes with sheet '" + s.name +
                                  "' in " + book.path);
    }
    book.sheets.push_back({name, {}});
    return book.sheets.back();
}

// Every workbook gets its chance to be written; the first failure is raised once all the others
// are on disk. An interrupt is raised at once.
void ReportWriter::save() {
    Busy busy(*this);
    // Imported at call time: collecting rows needs no xlsxwriter, only writing does.
    py::module_ xlsxwriter = py::module_::import("xlsxwriter");
    std::exception_ptr first_failure;
    for (const Book &b : books_) {
        try {
            write_book(xlsxwriter, b);
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_Exception)) throw;
            if (!first_failure) first_failure = std::current_exception();
        } catch (std::exception &) {
            if (!first_failure) first_failure = std::current_exception();
        }
    }
    if (first_failure) std::rethrow_exception(first_failure);
}

std::string ReportWriter::repr() const {
    size_t sheets = 0, rows = 0;
    for (const Book &b : books_) {
        sheets += b.sheets.size();
        for (const Sheet &s : b.sheets) rows += s.rows.size();
    }
    return "<exceltools.ReportWriter: " + std::to_string(books_.size()) + " workbooks, " +
           std::to_string(sheets) + " sheets, " + std::to_string(rows) + " rows>";
}

}  // namespace exceltools
