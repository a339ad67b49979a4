#include "module/docs.hpp"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace zelorv {

namespace {

// What pybind11 knows of a function: its arguments, their defaults and markers.
const py::detail::function_record &record_of(py::handle f) {
    py::handle self = PyCFunction_Check(f.ptr()) ? PyCFunction_GET_SELF(f.ptr()) : nullptr;
    if (!self || !PyCapsule_CheckExact(self.ptr()))
        throw std::logic_error("a help text needs a C++ function, not " +
                               std::string(py::str(py::type::of(f))));
    return *py::reinterpret_borrow<py::capsule>(self).get_pointer<py::detail::function_record>();
}

std::string parameter(const py::detail::argument_record &a) {
    std::string p = a.name;
    if (a.descr) p += std::string("=") + a.descr;
    return p;
}

// The parameter list in the interpreter's text-signature syntax, leaving out the first `skip`
// arguments (a constructor's self).
std::string signature(const py::detail::function_record &rec, std::size_t skip) {
    if (rec.args.size() + rec.has_args + rec.has_kwargs != rec.nargs)
        throw std::logic_error(std::string(rec.name) + " needs every argument named");
    std::vector<std::string> params;
    const std::size_t positional = rec.nargs_pos;
    for (std::size_t i = 0; i < rec.args.size(); ++i) {
        if (i == positional) params.push_back(rec.has_args ? "*args" : "*");
        if (i >= skip) params.push_back(parameter(rec.args[i]));
        if (i + 1 == rec.nargs_pos_only) params.push_back("/");
    }
    if (rec.has_args && rec.args.size() <= positional) params.push_back("*args");
    if (rec.has_kwargs) params.push_back("**kwargs");
    std::string text = "(";
    for (std::size_t i = 0; i < params.size(); ++i) text += (i ? ", " : "") + params[i];
    return text + ")";
}

// The interpreter reads a signature off a text that starts "name(...)" and ends it with this.
const char *const kSignatureEnd = "\n--\n\n";

// pybind11 owns the text of a function's method definition and frees it with the function.
void set_doc(py::handle f, const std::string &doc) {
    auto *function = reinterpret_cast<PyCFunctionObject *>(f.ptr());
    char *copy = static_cast<char *>(std::malloc(doc.size() + 1));
    std::memcpy(copy, doc.c_str(), doc.size() + 1);
    std::free(const_cast<char *>(function->m_ml->ml_doc));
    function->m_ml->ml_doc = copy;
}

}  // namespace

void document_function(py::handle f) {
    const auto &rec = record_of(f);
    set_doc(f, rec.name + signature(rec, 0) + kSignatureEnd);
}

std::string class_doc(const char *name, py::handle init) {
    return name + signature(record_of(init), 1) + kSignatureEnd;
}

void document_module_functions(py::module_ &m) {
    for (const char *name : {"writeheader", "writerow", "eowrite", "draw_line", "dbscan3",
                             "dbscan_core", "draw_dbscan3", "cluster_dbscan3", "draw_cluster",
                             "mpl_font", "mpl_figsize", "connect", "gethostbyconfig"}) {
        py::object f = m.attr(name);
        // writerow is the context-manager wrapper of a C++ function, which keeps it as
        // __wrapped__ for inspect.signature to follow.
        document_function(py::hasattr(f, "__wrapped__") ? f.attr("__wrapped__") : f);
    }
}

}  // namespace zelorv
