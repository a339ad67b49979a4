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

// One of numpy's scalar kinds (`kind` names its abstract type). numpy is asked only when it is
// loaded already: otherwise no numpy value can exist.
bool is_numpy(py::handle value, const char *kind) {
    PyObject *numpy = PyImport_GetModule(py::str("numpy").ptr());
    if (!numpy) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return false;
    }
    return py::isinstance(value, py::reinterpret_steal<py::object>(numpy).attr(kind));
}

// numpy's complex scalars convert to their real part, silently losing the imaginary one.
bool is_complex(py::handle value) {
    return PyComplex_Check(value.ptr()) || is_numpy(value, "complexfloating");
}

// As an if statement takes the value, a failing __bool__ raising as it would there.
bool truth(py::handle value) {
    const int result = PyObject_IsTrue(value.ptr());
    if (result < 0) throw py::error_already_set();
    return result == 1;
}

[[noreturn]] void refuse(py::handle value, const std::string &column) {
    throw py::type_error("exceltools: the value for column '" + column + "' is a " +
                         std::string(py::str(py::type::handle_of(value).attr("__name__"))) +
                         ", which a sheet cell cannot hold");
}

// Compared without the identity shortcut of ==, which would take pandas' NaT for equal to itself.
bool unequal_to_itself(py::handle value) {
    PyObject *unequal = PyObject_RichCompare(value.ptr(), value.ptr(), Py_NE);
    if (!unequal) throw py::error_already_set();
    return truth(py::reinterpret_steal<py::object>(unequal));
}

// A sheet's dates begin on 1900-01-01; an earlier one would be written as a negative serial, which
// the spreadsheet shows as an error. A date-time unequal to itself (pandas' NaT) is no time at all.
DateTime date_cell(py::handle value, const std::string &column) {
    if (unequal_to_itself(value))
        throw py::value_error("exceltools: the value for column '" + column + "' is " +
                              std::string(py::repr(value)) + ", not a time");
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
    // The conversion's own failure (Decimal('sNaN'), a __float__ that raises) is what the caller
    // needs to see, so it stays the cause; KeyboardInterrupt and its kind pass unchanged.
    if (!f && PyErr_ExceptionMatches(PyExc_Exception)) {
        py::error_already_set cause;
        const std::string message = "exceltools: the value for column '" + column + "' (a " +
                                    Py_TYPE(value.ptr())->tp_name +
                                    ") gives no number for a sheet cell: its conversion raised " +
                                    std::string(py::str(cause.type().attr("__name__")));
        py::raise_from(cause, PyExc_TypeError, message.c_str());
        throw py::error_already_set();
    }
    if (!f) throw py::error_already_set();
    double result = PyFloat_AS_DOUBLE(f);
    Py_DECREF(f);
    return result;
}

std::string text(py::handle value, const std::string &column) {
    if (PyUnicode_GET_LENGTH(value.ptr()) > output_file::kMaxCellText)
        throw py::value_error("exceltools: the text for column '" + column +
                              "' is longer than a sheet cell holds (" +
                              std::to_string(output_file::kMaxCellText) + " characters)");
    return utf8(value, "the text for column '" + column + "'");
}

}  // namespace

std::string utf8(py::handle text, const std::string &what) {
    const std::string surrogate = output_file::lone_surrogate(text);
    if (!surrogate.empty())
        throw py::value_error("exceltools: " + what + " holds a lone surrogate (" + surrogate +
                              "), which a workbook cannot store");
    Py_ssize_t size = 0;
    const char *data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (!data) throw py::error_already_set();
    return std::string(data, static_cast<size_t>(size));
}

Cell to_cell(py::handle value, const std::string &column) {
    import_datetime_api();
    if (value.is_none()) return Blank{};
    // bool before numbers: Python's bool is an int.
    if (PyBool_Check(value.ptr())) return value.ptr() == Py_True;
    if (PyUnicode_Check(value.ptr())) return text(value, column);
    if (PyDateTime_Check(value.ptr())) return date_cell(value, column);
    // numpy's bool is no int and would convert to the number 1 or 0.
    if (is_numpy(value, "bool_")) return truth(value);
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
