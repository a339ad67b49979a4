#include "curve/records.hpp"

#include "module/pyutil.hpp"

namespace zelorv::curve {

namespace {

// Position of `label` among the record's labels, -1 when it has none of that name.
Py_ssize_t label_index(py::handle record, py::handle label) {
    if (!PyUnicode_Check(label.ptr())) return -1;
    py::tuple labels = py::type::handle_of(record).attr("_fields");
    for (Py_ssize_t i = 0; i < Py_ssize_t(labels.size()); ++i)
        if (py::object(labels[i]).equal(label)) return i;
    return -1;
}

// The methods are reachable through the type with any object as `self`, and a subclass may list
// more labels than a record holds items: both would read outside the tuple.
void require_record(py::handle self, const char *method) {
    if (PyTuple_Check(self.ptr())) return;
    PyErr_Format(PyExc_TypeError, "%s() needs a record as self, not '%s'", method,
                 Py_TYPE(self.ptr())->tp_name);
    throw py::error_already_set();
}

py::object item_at(py::handle self, Py_ssize_t i, py::handle label) {
    if (i < PyTuple_GET_SIZE(self.ptr()))
        return py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(self.ptr(), i));
    PyErr_Format(PyExc_IndexError, "record has no item for label %R", label.ptr());
    throw py::error_already_set();
}

py::object item(py::handle self, py::handle key) {
    require_record(self, "__getitem__");
    // Positions and slices stay those of the tuple.
    if (!PyUnicode_Check(key.ptr())) {
        PyObject *r = PyTuple_Type.tp_as_mapping->mp_subscript(self.ptr(), key.ptr());
        if (!r) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(r);
    }
    const Py_ssize_t i = label_index(self, key);
    if (i < 0) {
        PyErr_SetObject(PyExc_KeyError, key.ptr());
        throw py::error_already_set();
    }
    return item_at(self, i, key);
}

py::object get(py::handle self, py::handle label, py::object fallback) {
    require_record(self, "get");
    const Py_ssize_t i = label_index(self, label);
    if (i < 0) return fallback;
    return item_at(self, i, label);
}

py::object instance_method(py::cpp_function f) {
    return py::reinterpret_steal<py::object>(PyInstanceMethod_New(f.ptr()));
}

}  // namespace

py::object make_record(py::handle type, py::tuple values) {
    PyObject *args = PyTuple_Pack(1, values.ptr());
    if (!args) throw py::error_already_set();
    PyObject *r = PyTuple_Type.tp_new(reinterpret_cast<PyTypeObject *>(type.ptr()), args, nullptr);
    Py_DECREF(args);
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

py::object entry(py::handle record, Py_ssize_t i) {
    if (PyTuple_Check(record.ptr()) && i < PyTuple_GET_SIZE(record.ptr()))
        return py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(record.ptr(), i));
    return record[py::int_(i)];
}

py::handle record_type(const char *name, const char *labels) {
    py::object base = modattr("namedtuple")(name, labels, py::arg("module") = "zelorv");
    py::dict ns;
    ns["__slots__"] = py::tuple();
    ns["__module__"] = "zelorv";
    ns["__qualname__"] = name;
    ns["__getitem__"] = instance_method(
        py::cpp_function(&item, py::name("__getitem__"), py::arg("self"), py::arg("key")));
    ns["get"] = instance_method(py::cpp_function(
        &get, py::name("get"), py::arg("self"), py::arg("label"), py::arg("default") = py::none()));
    py::object type =
        py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject *>(&PyType_Type));
    // Kept for the life of the process: no Python object may be released after finalisation.
    return type(name, py::make_tuple(base), ns).release();
}

}  // namespace zelorv::curve
