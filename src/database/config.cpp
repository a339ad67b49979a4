// Where the database is: trivane.ini in the user's home folder, and the connection to the
// monitoring system's server (or to an embedded database file).
#include "database/database.hpp"
#include "module/pyutil.hpp"

namespace zelorv::database {

namespace {

// Used when no configuration names a host.
constexpr const char *kDefaultHost = "localhost";
constexpr const char *kPasswordVariable = "ZELORV_DB_PASSWORD";
// The newest protocol version the client takes by name; a server answers with the one it speaks.
constexpr const char *kProtocolVersion = "7.3";

py::object read_config(py::object path) {
    py::object parser = modattr("configparser").attr("ConfigParser")();
    parser.attr("read")(path);
    return parser;
}

py::object host_by_config(py::object configfile) {
    py::object path = modattr("os").attr("path");
    py::object folder = path.attr("join")(path.attr("expanduser")("~"), "trivane");
    py::object parser = read_config(path.attr("join")(folder, configfile));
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
