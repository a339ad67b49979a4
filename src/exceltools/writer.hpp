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
    std::string path;
    std::vector<Sheet> sheets;
};

class ReportWriter {
  public:
    void add_row(const std::string &path, const std::string &sheet, const py::list &values,
                 const py::list &names);
    void save() const;
    std::string repr() const;

  private:
    Book &book(const std::string &path);
    Sheet &sheet(Book &book, const std::string &name);

    // Kept in the order first seen, which is also the order they are written in.
    std::vector<Book> books_;
};

}  // namespace exceltools
