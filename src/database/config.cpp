// Where the database is: trivane.ini in the user's home folder, and the connection to the
// monitoring system's server (or to an embedded database file).
#include <string>

#include "database/database.hpp"
#include "module/pyutil.hpp"

namespace zelorv::database {

namespace {

// Used when no configuration names a host.
constexpr const char *kDefaultHost = "localhost";
constexpr const char *kPasswordVariable = "ZELORV_DB_PASSWORD";
// The newest protocol version the client takes by name; a server answers with the one it speaks.
constexpr const char *kProtocolVersion = "7.3";

// A file that is not in the platform's encoding fails with the decoder's error, of the same kind
// and with the same bytes and positions, its reason naming the file.
[[noreturn]] void undecodable(py::error_already_set &e, py::handle path) {
    PyObject *error = e.value().ptr();
    py::object encoding =
        py::reinterpret_steal<py::object>(PyUnicodeDecodeError_GetEncoding(error));
    py::object bytes = py::reinterpret_steal<py::object>(PyUnicodeDecodeError_GetObject(error));
    py::object reason = py::reinterpret_steal<py::object>(PyUnicodeDecodeError_GetReason(error));
    Py_ssize_t start = 0, end = 0;
    if (!encoding || !bytes || !reason || PyUnicodeDecodeError_GetStart(error, &start) < 0 ||
        PyUnicodeDecodeError_GetEnd(error, &end) < 0)
        throw py::error_already_set();
    std::string named = percent("%s, in the configuration file %r", reason, path);
    PyObject *renamed = PyUnicodeDecodeError_Create(
        py::str(encoding).cast<std::string>().c_str(), PyBytes_AS_STRING(bytes.ptr()),
        PyBytes_GET_SIZE(bytes.ptr()), start, end, named.c_str());
    if (!renamed) throw py::error_already_set();
    raise_from(renamed, e.value(), e.value());
}

py::object read_config(py::object path) {
    py::object parser = modattr("configparser").attr("ConfigParser")();
    try {
        parser.attr("read")(path);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_UnicodeDecodeError)) throw;
        undecodable(e, path);
    }
    return parser;
}

// Why `host` cannot be connected to, or nothing. An empty host names no machine, and the client
// would fail for an unknown reason. A server host is put before a backslash and the instance
// name, so a backslash of its own or a control character makes another server name, and the
// client would cut it at a NUL and skip the instance lookup; "host:port" is the client's form for
// a fixed port. An embedded host is a file name, refused only for a NUL, which no file name can
// hold. A host that is no text is left to connect, which refuses it.
const char *host_fault(py::handle host) {
    if (!PyUnicode_Check(host.ptr())) return nullptr;
    if (PyUnicode_GET_LENGTH(host.ptr()) == 0) return "is empty";
    const bool embedded = is_embedded_host(host);
    for (Py_ssize_t i = 0, n = PyUnicode_GET_LENGTH(host.ptr()); i < n; ++i) {
        const Py_UCS4 c = PyUnicode_READ_CHAR(host.ptr(), i);
        if (c == 0) return "holds a NUL character";
        if (embedded) continue;
        if (c == '\\')
            return "holds a backslash: the host is the machine's name or address alone (with "
                   ":port for a fixed port), to which the instance name is added";
        if (c < 0x20 || (c >= 0x7f && c < 0xa0)) return "holds a control character";
    }
    return nullptr;
}

// ValueError naming the host and where it came from; never anything of the login.
void refuse_unusable_host(py::handle host, py::handle origin) {
    const char *fault = host_fault(host);
    if (!fault) return;
    PyErr_Format(PyExc_ValueError, "the database host %R %U %s", host.ptr(), origin.ptr(), fault);
    throw py::error_already_set();
}

py::object config_path(py::object configfile) {
    py::object path = modattr("os").attr("path");
    py::object folder = path.attr("join")(path.attr("expanduser")("~"), "trivane");
    return path.attr("join")(folder, configfile);
}

// The host as the file writes it: it is refused only where it is connected to.
py::object host_by_config(py::object configfile) {
    py::object parser = read_config(config_path(configfile));
    // The raw [DEFAULT] values: no interpolation, a value is used as written.
    return parser.attr("defaults")().attr("get")("host", kDefaultHost);
}

// The password is a deployment setting; it never appears in a message or a log.
py::str password() {
    py::object value = modattr("os").attr("environ").attr("get")(kPasswordVariable);
    if (value.is_none()) {
        PyErr_Format(PyExc_RuntimeError, "no database password: set the environment variable %s",
                     kPasswordVariable);
        throw py::error_already_set();
    }
    return value;
}

py::object connect(py::object host) {
    if (!py::isinstance<py::str>(host)) {
        PyErr_Format(PyExc_TypeError, "host must be text, not %s", Py_TYPE(host.ptr())->tp_name);
        throw py::error_already_set();
    }
    refuse_unusable_host(host, py::str("given as the host argument"));
    if (is_embedded_host(host)) return connect_embedded(host);
    py::str server = py::str(host) + py::str("\\OrvStore");
    // Pinned to a TDS 7 protocol: left to choose, the client falls back to an older login when
    // the server closes after the pre-login, and that login carries the password in clear.
    return modattr("pymssql").attr("connect")(server, "sa", password(), "RuVoServices",
                                              py::arg("tds_version") = kProtocolVersion);
}

py::object getconfigdefaults(py::object configfile) {
    py::object parser = read_config(configfile);
    py::object defaults = parser.attr("defaults")();
    // Both numbers are required, order_nr first; batch_nr is read only to check that it exists.
    py::str order_nr = defaults.attr("__getitem__")("order_nr");
    defaults.attr("__getitem__")("batch_nr");
    defaults["machine"] = order_nr.attr("partition")("-")[py::int_(0)];
    return py::make_tuple(parser, defaults);
}

}  // namespace

py::object configured_host(py::handle gethostbyconfig) {
    py::object host = gethostbyconfig();
    refuse_unusable_host(host, percent("read from %r", config_path(py::str("trivane.ini"))));
    return host;
}

void register_connection(py::module_ &m) {
    m.def("connect", &connect, py::arg("host"), py::pos_only());
    m.def("gethostbyconfig", &host_by_config, py::arg("configfile") = "trivane.ini");
}

void register_config_methods(ClassBuilder &store) {
    store.method(
        "gethostbyconfig",
        py::cpp_function(
            [](py::object, py::object configfile) { return host_by_config(configfile); },
            py::name("gethostbyconfig"), py::arg("self"), py::arg("configfile") = "trivane.ini"));
    store.staticmethod("getconfig", py::cpp_function(&read_config, py::name("getconfig"),
                                                     py::arg("configfile") = "trivane.ini"));
    store.staticmethod("getconfigdefaults",
                       py::cpp_function(&getconfigdefaults, py::name("getconfigdefaults"),
                                        py::arg("configfile") = "trivane.ini"));
}

}  // namespace zelorv::database
