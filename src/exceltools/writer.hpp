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
    // The file as the system resolves it; one made while the folder does not exist yet is made
    // again once it does.
    output_file::FileKey file;
    std::vector<Sheet> sheets;
};

class ReportWriter {
  public:
    void add_row(const py::object &path, const py::object &sheet, const py::object &values,
                 const py::object &names);
    void save() const;
    std::string repr() const;

  private:
    Book &book(const std::string &path);
    Sheet &sheet(Book &book, const std::string &name);

    // Kept in the order first seen, which is also the order they are written in.
    std::vector<Book> books_;
};

}  // namespace exceltools
