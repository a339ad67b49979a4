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
    std::string path;  // absolute, where the workbook is written
    std::string key;   // the path as the file system compares it
    std::vector<Sheet> sheets;
};

class ReportWriter {
  public:
    void add_row(const py::object &path, const py::object &sheet, const py::object &values,
                 const py::object &names);
    void save() const;
    std::string repr() const;

  private:
    static Book place(const std::string &path);
    Book &book(Book placed);
    Sheet &sheet(Book &book, const std::string &name);

    // Kept in the order first seen, which is also the order they are written in.
    std::vector<Book> books_;
};

}  // namespace exceltools
