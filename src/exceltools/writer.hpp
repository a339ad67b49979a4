// The process-wide report writer: rows are collected per workbook and sheet, and every
// workbook is written out complete on each save.
#pragma once

#include <string>
#include <vector>

#include "cell.hpp"

namespace exceltools {

struct Row {
    std::vector<std::string> names;
    std::vector<Cell> cells;
};

struct Sheet {
    std::string name;
    std::vector<Row> rows;
};

struct Book {
    std::string path;  // where the workbook is written: the caller's first spelling, made absolute
    std::vector<Sheet> sheets;
};

// Every writer of the process knows the others, so that two of them never write one file: each
// would write it whole, and the rows of all but the last would be lost. Made only on the heap
// (excelwrite), so that the list of writers can hold it by its address.
class ReportWriter {
  public:
    ReportWriter();
    ~ReportWriter();
    ReportWriter(const ReportWriter &) = delete;
    ReportWriter &operator=(const ReportWriter &) = delete;

    void add_row(const py::object &path, const py::object &sheet, const py::object &values,
                 const py::object &names);
    void save();
    std::string repr() const;

  private:
    // Python code runs inside a row and a save (a value's __float__, a wrapped os or xlsxwriter
    // function); a second row or save it starts while the first still reads the workbooks is
    // refused, so that no workbook, sheet or row moves under the one at work.
    class Busy;
    size_t book(const std::string &path);
    Sheet &sheet(Book &book, const std::string &name);

    // Kept in the order first seen, which is also the order they are written in.
    std::vector<Book> books_;
    bool busy_ = false;
};

}  // namespace exceltools
