#include "output_file.hpp"

#include <algorithm>
#include <stdexcept>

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

py::module_ os_module() { return py::module_::import("os"); }

py::object builtin(const char *name) { return py::module_::import("builtins").attr(name); }

// A cleanup that fails must not hide the failure that made it necessary.
void remove_quietly(const py::object &path) {
    try {
        os_module().attr("remove")(path);
    } catch (py::error_already_set &) {
    }
}

void close_quietly(const py::object &file) {
    try {
        file.attr("close")();
    } catch (py::error_already_set &) {
    }
}

// The OSError `e` raised again as the same kind of error naming `target`, the file the caller
// gave, in place of whichever path the system met: the resolved file or one of the module's own.
[[noreturn]] void raise_naming(py::error_already_set &e, const py::object &target) {
    py::object error = e.value();
    py::object number = error.attr("errno");
    if (number.is_none()) throw e;
    py::object renamed = py::type::of(error)(number, error.attr("strerror"), target);
    PyException_SetCause(renamed.ptr(), error.inc_ref().ptr());
    PyException_SetContext(renamed.ptr(), error.inc_ref().ptr());
    PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(renamed.ptr())), renamed.ptr());
    throw py::error_already_set();
}

// Outputs are copied in pieces of this size, so that a long document is never held in memory.
constexpr Py_ssize_t kChunk = 1 << 20;

Py_ssize_t size_of(const py::object &content) {
    return content.attr("seek")(0, 2).cast<Py_ssize_t>();
}

// All of `chunk` into `out`, an unbuffered file, which may take it in parts.
void write_all(const py::object &out, const py::bytes &chunk) {
    const Py_ssize_t size = PyBytes_GET_SIZE(chunk.ptr());
    py::object view = builtin("memoryview")(chunk);
    for (Py_ssize_t done = 0; done < size;)
        done += out.attr("write")(view[py::slice(done, size, 1)]).cast<Py_ssize_t>();
}

// The bytes of `content` from `start` to `end`, written into `out` at its position.
void copy_range(const py::object &content, Py_ssize_t start, Py_ssize_t end,
                const py::object &out) {
    content.attr("seek")(start);
    for (Py_ssize_t left = end - start; left > 0;) {
        py::bytes chunk = content.attr("read")(std::min(left, kChunk));
        const Py_ssize_t size = PyBytes_GET_SIZE(chunk.ptr());
        if (size == 0) throw std::runtime_error("output_file: an output ended before its size");
        write_all(out, chunk);
        left -= size;
    }
}

py::object open_unbuffered(const py::object &file, const char *mode) {
    return builtin("open")(file, mode, py::arg("buffering") = 0);
}

// The file's status, or None where there is no file of that name.
py::object status_or_none(const py::object &file) {
    try {
        return os_module().attr("stat")(file);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_FileNotFoundError)) throw;
        return py::none();
    }
}

// A plain write opens the file for writing before it writes anything: a file its user may not
// write is refused with the system's error, the content untouched.
void check_writable(const py::object &file) {
    py::module_ os = os_module();
    py::object fd = os.attr("open")(file, os.attr("O_WRONLY"));
    os.attr("close")(fd);
}

bool is_regular(const py::object &status) {
    return py::module_::import("stat").attr("S_ISREG")(status.attr("st_mode")).cast<bool>();
}

// Extended attributes (an access list, a label) stay with the file's inode; a file beside it would
// not have them.
bool has_extended_attributes(const py::object &file) {
    py::module_ os = os_module();
    if (!py::hasattr(os, "listxattr")) return false;
    try {
        return py::len(os.attr("listxattr")(file)) > 0;
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_OSError)) throw;
        return false;
    }
}

// The file beside `file` takes the owner, group and mode of the file it replaces; chown before
// chmod, since a change of owner clears the set-id bits.
void give_status(const py::object &beside, const py::object &status) {
    py::module_ os = os_module();
    if (py::hasattr(os, "chown")) {
        py::object made = os.attr("stat")(beside);
        if (!made.attr("st_uid").equal(status.attr("st_uid")) ||
            !made.attr("st_gid").equal(status.attr("st_gid")))
            os.attr("chown")(beside, status.attr("st_uid"), status.attr("st_gid"));
    }
    os.attr("chmod")(beside, py::object(status.attr("st_mode")) & py::int_(07777));
}

// A short start of the name tells a user whose file it is; a random tail keeps two writers apart.
// The whole stays short, so that it fits wherever the target's name fits.
py::object beside_name(const py::object &folder, const py::object &name) {
    py::module_ os = os_module();
    py::str stem = name[py::slice(0, 40, 1)];
    py::str tail = os.attr("urandom")(4).attr("hex")();
    return os.attr("path").attr("join")(folder,
                                        py::str(".{}.zelorv-unsaved-{}").format(stem, tail));
}

// Makes the complete file beside `file` and moves it over `file` in one step. False, with nothing
// left beside and `file` untouched, where the folder takes no new file, the file cannot be given
// its owner, or it cannot be replaced (a mount point, a folder that keeps others' files).
bool replace_beside(const py::object &file, const py::object &content, const py::object &status) {
    py::module_ os = os_module();
    py::tuple parts = os.attr("path").attr("split")(file);
    py::object beside = beside_name(parts[0], parts[1]);
    const int flags = os.attr("O_WRONLY").cast<int>() | os.attr("O_CREAT").cast<int>() |
                      os.attr("O_EXCL").cast<int>() |
                      py::getattr(os, "O_BINARY", py::int_(0)).cast<int>();
    py::object fd;
    try {
        // 0666 under the process's umask: a new file gets the mode a plain write gives it.
        fd = os.attr("open")(beside, flags, 0666);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_OSError)) throw;
        return false;
    }
    try {
        py::object out;
        try {
            out = open_unbuffered(fd, "wb");
        } catch (...) {
            os.attr("close")(fd);
            throw;
        }
        try {
            copy_range(content, 0, size_of(content), out);
        } catch (...) {
            close_quietly(out);
            throw;
        }
        out.attr("close")();
        if (!status.is_none()) give_status(beside, status);
        os.attr("replace")(beside, file);
        return true;
    } catch (py::error_already_set &e) {
        remove_quietly(beside);
        if (!e.matches(PyExc_OSError)) throw;
        return false;
    } catch (...) {
        remove_quietly(beside);
        throw;
    }
}

// A file that did not exist is removed again when its writing fails.
void write_new_in_place(const py::object &file, const py::object &content) {
    py::object out = open_unbuffered(file, "wb");
    try {
        copy_range(content, 0, size_of(content), out);
        out.attr("close")();
    } catch (...) {
        close_quietly(out);
        remove_quietly(file);
        throw;
    }
}

// The file keeps its inode, and so its links, owner and mode. The room a longer content needs is
// taken first, by writing its tail past the earlier end; where there is none (a full disk), the
// file is cut back to its earlier size with its earlier content. Only then is the earlier part
// overwritten, which needs no new room.
void write_existing_in_place(const py::object &file, const py::object &content) {
    py::object out = open_unbuffered(file, "r+b");
    try {
        const Py_ssize_t size = size_of(content);
        const Py_ssize_t earlier = out.attr("seek")(0, 2).cast<Py_ssize_t>();
        if (size > earlier) {
            try {
                copy_range(content, earlier, size, out);
            } catch (...) {
                try {
                    out.attr("truncate")(earlier);
                } catch (py::error_already_set &) {
                }
                throw;
            }
        }
        out.attr("seek")(0);
        copy_range(content, 0, std::min(size, earlier), out);
        out.attr("truncate")(size);
        out.attr("close")();
    } catch (...) {
        close_quietly(out);
        throw;
    }
}

void write_resolved(const py::object &target, const py::object &content) {
    // Through a symlink, as a plain write goes: the file it points at is written, the link stays.
    py::object file = os_module().attr("path").attr("realpath")(target);
    py::object status = status_or_none(file);
    if (!status.is_none()) check_writable(file);
    // A file of several names shares its content with the others only while it keeps its inode.
    const bool replaceable =
        status.is_none() || (is_regular(status) && status.attr("st_nlink").cast<long>() == 1 &&
                             !has_extended_attributes(file));
    if (replaceable && replace_beside(file, content, status)) return;
    if (status.is_none())
        write_new_in_place(file, content);
    else
        write_existing_in_place(file, content);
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

py::object scratch_file(const py::object &target) {
    py::str name = os_module().attr("path").attr("basename")(target)[py::slice(0, 60, 1)];
    return py::module_::import("tempfile")
        .attr("TemporaryFile")(py::arg("prefix") = "zelorv-unsaved-",
                               py::arg("suffix") = py::str("-") + name);
}

void write_complete(const py::object &target, const py::object &content) {
    py::object source =
        PyBytes_Check(content.ptr()) ? py::module_::import("io").attr("BytesIO")(content) : content;
    try {
        write_resolved(target, source);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_OSError)) throw;
        raise_naming(e, target);
    }
}

void write_workbook(const py::object &target, const py::object &content) {
    try {
        write_complete(target, content);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_OSError)) throw;
        py::object file_create_error =
            py::module_::import("xlsxwriter.exceptions").attr("FileCreateError");
        py::raise_from(e, file_create_error.ptr(), std::string(py::str(e.value())).c_str());
        throw py::error_already_set();
    }
}

py::str file_key(const py::object &path) {
    py::module_ os = os_module();
    py::object os_path = os.attr("path");
    py::object resolved = os_path.attr("realpath")(path);
    // A system that gives no file number (some network drives give 0 for every file) says
    // nothing of which file it is: the path tells them apart there.
    auto numbered = [&](const py::object &file) -> py::object {
        try {
            py::object status = os.attr("stat")(file);
            if (py::int_(0).equal(status.attr("st_ino"))) return py::none();
            return py::str("{}:{}").format(status.attr("st_dev"), status.attr("st_ino"));
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_OSError)) throw;
            return py::none();
        }
    };
    py::object file = numbered(resolved);
    if (!file.is_none()) return py::str("file {}").format(file);
    py::tuple parts = os_path.attr("split")(resolved);
    py::object folder = numbered(parts[0]);
    if (!folder.is_none())
        return py::str("folder {}/{}").format(folder, os_path.attr("normcase")(parts[1]));
    // realpath has made it absolute and read two leading slashes as one already.
    return py::str("path {}").format(os_path.attr("normcase")(resolved));
}

}  // namespace output_file
