#include "cell.hpp"

#include <datetime.h>

namespace exceltools {
namespace {

void import_datetime_api() {
    if (!PyDateTimeAPI) {
        PyDateTime_IMPORT;
        if (!PyDateTimeAPI) throw py::error_already_set();
    }
}

// Read through the C structure: pandas.Timestamp and other subclasses fill the same fields.
DateTime datetime_fields(py::handle value) {
    PyObject *o = value.ptr();
    return {PyDateTime_GET_YEAR(o),
            PyDateTime_GET_MONTH(o),
            PyDateTime_GET_DAY(o),
            PyDateTime_DATE_GET_HOUR(o),
            PyDateTime_DATE_GET_MINUTE(o),
            PyDateTime_DATE_GET_SECOND(o),
            PyDateTime_DATE_GET_MICROSECOND(o)};
}

// Only types that declare themselves numbers: PyNumber_Float would also parse a str or bytes.
bool is_number_like(py::handle value) {
    PyNumberMethods *nb = Py_TYPE(value.ptr())->tp_as_number;
    return nb && (nb->nb_float || nb->nb_index);
}

// A missing date-time (pandas' NaT) is a datetime that differs from itself; its fields hold no
// date a sheet could show. Rich comparison, since the Bool variant takes identity for equality.
bool is_missing(py::handle value) {
    PyObject *differs = PyObject_RichCompare(value.ptr(), value.ptr(), Py_NE);
    if (!differs) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(differs).cast<bool>();
}

[[noreturn]] void refuse(py::handle value, const std::string &column) {
    throw py::type_error("exceltools: the value for column '" + column + "' is a " +
                         std::string(py::str(py::type::handle_of(value).attr("__name__"))) +
                         ", which a sheet cell cannot hold");
}

double number(py::handle value, const std::string &column) {
    PyObject *f = PyNumber_Float(value.ptr());
    if (!f) {
        PyErr_Clear();
        refuse(value, column);
    }
    double result = PyFloat_AS_DOUBLE(f);
    Py_DECREF(f);
    return result;
}

// A sheet cell holds at most 32767 characters; xlsxwriter would cut a longer text short.
std::string text(py::handle value, const std::string &column) {
    if (PyUnicode_GET_LENGTH(value.ptr()) > 32767)
        throw py::value_error("exceltools: the text for column '" + column +
                              "' is longer than a sheet cell holds (32767 characters)");
    return value.cast<std::string>();
}

}  // namespace

Cell to_cell(py::handle value, const std::string &column) {
    import_datetime_api();
    if (value.is_none()) return Blank{};
    // bool before numbers: Python's bool is an int.
    if (PyBool_Check(value.ptr())) return value.ptr() == Py_True;
    if (PyUnicode_Check(value.ptr())) return text(value, column);
    if (PyDateTime_Check(value.ptr()))
        return is_missing(value) ? Cell(Blank{}) : Cell(datetime_fields(value));
    // numpy scalars (float32, int64, ...) arrive here and are kept as plain doubles.
    if (is_number_like(value)) return number(value, column);
    refuse(value, column);
}

py::object to_python(const DateTime &v) {
    import_datetime_api();
    PyObject *o = PyDateTime_FromDateAndTime(v.year, v.month, v.day, v.hour, v.minute, v.second,
                                             v.microsecond);
    if (!o) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(o);
}

}  // namespace exceltools
