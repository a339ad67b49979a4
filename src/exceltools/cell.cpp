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

// numpy's complex scalars convert to their real part, silently losing the imaginary one. numpy
// is asked only when it is loaded already: otherwise no numpy value can exist.
bool is_complex(py::handle value) {
    if (PyComplex_Check(value.ptr())) return true;
    PyObject *numpy = PyImport_GetModule(py::str("numpy").ptr());
    if (!numpy) return false;
    py::object kind = py::reinterpret_steal<py::object>(numpy).attr("complexfloating");
    return py::isinstance(value, kind);
}

[[noreturn]] void refuse(py::handle value, const std::string &column) {
    throw py::type_error("exceltools: the value for column '" + column + "' is a " +
                         std::string(py::str(py::type::handle_of(value).attr("__name__"))) +
                         ", which a sheet cell cannot hold");
}

// A sheet's dates begin on 1900-01-01; an earlier one would be written as a negative serial, which
// the spreadsheet shows as an error. A date-time unequal to itself (pandas' NaT) is no date-time.
DateTime date_cell(py::handle value, const std::string &column) {
    if (!value.equal(value))
        throw py::value_error("exceltools: the value for column '" + column +
                              "' is a missing date-time (" + std::string(py::repr(value)) + ")");
    const DateTime fields = datetime_fields(value);
    if (fields.year < 1900)
        throw py::value_error("exceltools: the date-time for column '" + column + "' (" +
                              std::string(py::str(value)) +
                              ") is before 1900-01-01, the first day a sheet cell holds");
    return fields;
}

double number(py::handle value, const std::string &column) {
    PyObject *f = PyNumber_Float(value.ptr());
    if (!f && PyErr_ExceptionMatches(PyExc_OverflowError)) {
        PyErr_Clear();
        PyErr_Format(PyExc_OverflowError,
                     "exceltools: the value for column '%s' (a %s) is too large for a sheet cell, "
                     "which holds numbers up to about 1.8e308",
                     column.c_str(), Py_TYPE(value.ptr())->tp_name);
        throw py::error_already_set();
    }
    if (!f) {
        PyErr_Clear();
        refuse(value, column);
    }
    double result = PyFloat_AS_DOUBLE(f);
    Py_DECREF(f);
    return result;
}

std::string text(py::handle value, const std::string &column) {
    if (PyUnicode_GET_LENGTH(value.ptr()) > kMaxText)
        throw py::value_error("exceltools: the text for column '" + column +
                              "' is longer than a sheet cell holds (" + std::to_string(kMaxText) +
                              " characters)");
    return utf8(value, "the text for column '" + column + "'");
}

// The first lone surrogate of a text that has one, and where it stands.
std::string lone_surrogate(py::handle text) {
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text.ptr());
    for (Py_ssize_t i = 0; i < length; ++i) {
        const Py_UCS4 c = PyUnicode_READ_CHAR(text.ptr(), i);
        if (c >= 0xD800 && c <= 0xDFFF)
            return std::string(py::repr(text[py::int_(i)])) + " at position " + std::to_string(i);
    }
    return "";
}

}  // namespace

std::string utf8(py::handle text, const std::string &what) {
    Py_ssize_t size = 0;
    const char *data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (data) return std::string(data, static_cast<size_t>(size));
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::error_already_set();
    PyErr_Clear();
    throw py::value_error("exceltools: " + what + " holds a lone surrogate (" +
                          lone_surrogate(text) + "), which a workbook cannot store");
}

Cell to_cell(py::handle value, const std::string &column) {
    import_datetime_api();
    if (value.is_none()) return Blank{};
    // bool before numbers: Python's bool is an int.
    if (PyBool_Check(value.ptr())) return value.ptr() == Py_True;
    if (PyUnicode_Check(value.ptr())) return text(value, column);
    if (PyDateTime_Check(value.ptr())) return date_cell(value, column);
    if (is_complex(value)) refuse(value, column);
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
