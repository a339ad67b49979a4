#include "output_file.hpp"

namespace output_file {
namespace {

bool is_surrogate(Py_UCS4 c) { return c >= 0xD800 && c <= 0xDFFF; }

bool is_unholdable_in_xml(Py_UCS4 c) {
    return c < 0x20 || is_surrogate(c) || c == 0xFFFE || c == 0xFFFF;
}

// The character at `i` of `text` and its position, as a message shows them.
std::string character_at(py::handle text, Py_ssize_t i) {
    return std::string(py::repr(text[py::int_(i)])) + " at position " + std::to_string(i);
}

// A cleanup that fails must not hide the failure that made it necessary.
void remove_quietly(const py::object &path) {
    try {
        py::module_ os = py::module_::import("os");
        if (os.attr("path").attr("lexists")(path).cast<bool>()) os.attr("remove")(path);
    } catch (py::error_already_set &) {
    }
}

// A file that cannot be replaced fails as one the writer cannot create does, whichever step of
// the writing meets it.
void replace(const py::object &partial, const py::object &target) {
    try {
        py::module_::import("os").attr("replace")(partial, target);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_OSError)) throw;
        py::object file_create_error =
            py::module_::import("xlsxwriter.exceptions").attr("FileCreateError");
        py::raise_from(e, file_create_error.ptr(), std::string(py::str(e.value())).c_str());
        throw py::error_already_set();
    }
}

// A folder's path as the system resolves it while the folder does not exist: its existing part's
// links followed and, where the platform reads two leading slashes as one, those collapsed.
py::str resolved_path(const py::object &folder) {
    py::module_ os = py::module_::import("os");
    py::str path = os.attr("path").attr("normcase")(os.attr("path").attr("realpath")(folder));
    if (os.attr("name").cast<std::string>() != "nt")
        while (path.attr("startswith")("//").cast<bool>()) path = path[py::slice(1, {}, {})];
    return path;
}

}  // namespace

std::string lone_surrogate(py::handle text) {
    Py_ssize_t size = 0;
    if (PyUnicode_AsUTF8AndSize(text.ptr(), &size)) return "";
    if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw py::error_already_set();
    PyErr_Clear();
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text.ptr());
    for (Py_ssize_t i = 0; i < length; ++i)
        if (is_surrogate(PyUnicode_READ_CHAR(text.ptr(), i))) return character_at(text, i);
    return "";
}

void check_sheet_characters(py::handle name, const std::string &prefix) {
    const Py_ssize_t length = PyUnicode_GET_LENGTH(name.ptr());
    for (Py_ssize_t i = 0; i < length; ++i)
        if (is_unholdable_in_xml(PyUnicode_READ_CHAR(name.ptr(), i)))
            throw py::value_error(prefix + "sheet name " + std::string(py::repr(name)) +
                                  " holds the character " + character_at(name, i) +
                                  ", which no workbook can hold in a sheet name");
}

void write_replacing(const py::object &target,
                     const std::function<void(const py::object &)> &write) {
    py::module_ os = py::module_::import("os");
    py::object os_path = os.attr("path");
    // A target that is a symlink is written through, as a plain write would: the file it points
    // at is replaced, the link stays.
    py::object file = os_path.attr("realpath")(target);
    py::tuple parts = os_path.attr("split")(file);
    // A short start of the name tells whose file it is; a random tail keeps two writers apart.
    py::str stem = parts[1][py::slice(0, 40, 1)];
    py::str tail = os.attr("urandom")(8).attr("hex")();
    py::object partial = os_path.attr("join")(parts[0], py::str(".{}.{}.tmp").format(stem, tail));
    try {
        write(partial);
        replace(partial, file);
    } catch (...) {
        remove_quietly(partial);
        throw;
    }
}

FileKey file_key(const py::object &path) {
    py::module_ os = py::module_::import("os");
    py::tuple parts = os.attr("path").attr("split")(path);
    py::object name = os.attr("path").attr("normcase")(parts[1]);
    try {
        py::object status = os.attr("stat")(parts[0]);
        return {
            py::str("folder {}:{}/{}").format(status.attr("st_dev"), status.attr("st_ino"), name),
            true};
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_OSError)) throw;
        return {py::str("path {}/{}").format(resolved_path(parts[0]), name), false};
    }
}

}  // namespace output_file
