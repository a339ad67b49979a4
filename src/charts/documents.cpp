// PDF documents of curve pages: one open document per file for the whole process, named
// after the curve's job so that every cycle of a batch and channel lands in the same document,
// and closed all together at the end of a script's work.
#include <optional>

#include "charts/charts.hpp"
#include "exceltools/output_file.hpp"
#include "module/pyutil.hpp"
#include "module/warnings.hpp"

namespace zelorv::charts {

namespace {

// "[job-]jobname.pdf"; an empty job still puts its "-" in front, only None leaves it out.
py::object document_name(py::object jobname, py::object job) {
    py::object name = job.is_none() ? percent("%s.pdf", jobname)
                                    : percent("%s-%s.pdf", without_nul(job, "job"), jobname);
    return checked_file_name(name);
}

// A document writes its pages into a file of the module's own, and its file only when it is
// closed complete: a script that stops before save() (an error, an interrupt), a page that fails
// or a full disk leaves an earlier document of that name as it was. A subclass of the plotting
// library's document, so that a script that closes a document itself gets its file as well.
void close_document(py::object base, py::object self) {
    if (!self.attr("_file").is_none()) base.attr("close")(self);
    py::object scratch = self.attr("_scratch");
    if (scratch.is_none()) return;
    // A write that fails keeps the complete pages, so that a later close can try again.
    output_file::write_complete(self.attr("_target"), scratch);
    self.attr("_scratch") = py::none();
    scratch.attr("close")();
}

py::object make_document_type(py::object base) {
    py::dict ns;
    ns["__module__"] = "zelorv";
    ns["__slots__"] = py::make_tuple("_target", "_scratch");
    ns["__doc__"] = "A multi-page PDF document whose file is written when it is closed.";
    ns["__init__"] = instance_method(py::cpp_function(
        [base](py::object self, py::object target) {
            py::object scratch = output_file::scratch_file(target);
            try {
                base.attr("__init__")(self, scratch);
            } catch (...) {
                scratch.attr("close")();
                throw;
            }
            self.attr("_target") = target;
            self.attr("_scratch") = scratch;
        },
        py::name("init"), py::arg("self"), py::arg("target")));
    ns["close"] =
        instance_method(py::cpp_function([base](py::object self) { close_document(base, self); },
                                         py::name("close"), py::arg("self")));
    return builtin("type")("PdfDocument", py::make_tuple(base), ns);
}

// The document type over the plotting library's document as the module names it now, so that a
// script that replaces the module's PdfPages has its own one used.
py::object document_type() {
    static PyObject *base_seen = nullptr;
    static PyObject *type = nullptr;
    py::object base = modattr("PdfPages");
    if (base.ptr() != base_seen) {
        type = make_document_type(base).release().ptr();
        base_seen = base.release().ptr();
    }
    return py::reinterpret_borrow<py::object>(type);
}

// The document already open on the file `name` in `folder`, whatever names it: a symlinked folder
// or file, a hard link, or a leading "//" that the path functions keep names the same file, and two
// documents writing one file lose the pages of all but one of them. The registry's paths are
// copied first: finding which file a path names runs Python code that may change the registry.
py::object open_document(py::object registry, py::object folder, py::object name) {
    py::object full = modattr("os").attr("path").attr("join")(folder, name);
    if (registry.contains(full)) return registry[full];
    py::str file = output_file::file_key(full);
    py::list opened = builtin("list")(registry);
    for (py::handle path : opened)
        if (output_file::file_key(py::reinterpret_borrow<py::object>(path)).equal(file) &&
            registry.contains(path))
            return registry[path];
    registry[full] = document_type()(full);
    return registry[full];
}

py::object getpdfhandle(py::object self, py::object path, py::object job) {
    py::object registry = self.attr("__class__").attr("zel_pdfs");
    py::object os = modattr("os");
    py::object folder = os.attr("path").attr("abspath")(folder_or_cwd(path));
    // The name is checked before the folder is made, so a refused name leaves nothing behind.
    py::object name = document_name(self.attr("getjobname")(), job);
    os.attr("makedirs")(folder, py::arg("exist_ok") = true);
    return open_document(registry, folder, name);
}

// The page title holds a TAB, for which no font has a glyph: the plotting library would warn about
// it on every page saved. Only that warning, and only here, where the module saves its own pages.
void save_page(py::object pdf) {
    call_ignoring_warning([&] { return pdf.attr("savefig")(); }, "Glyph 9 (\\(\t\\) )?missing from",
                          PyExc_UserWarning);
}

// A page that fails to draw or to save is cleared all the same: a script that catches the error
// and goes on with its next cycle would otherwise save that cycle drawn over the failed one.
void pdf_draw(py::object self, py::object path, py::object job, py::object ref,
              py::object keypoint) {
    py::object pdf = self.attr("getpdfhandle")(path, job);
    py::object clear = modattr("plt").attr("clf");
    try {
        self.attr("draw_all")(ref, py::arg("keypoint") = keypoint);
        save_page(pdf);
    } catch (...) {
        clear();
        throw;
    }
    clear();
}

// Bad cycles only; any other cycle leaves no trace: no document, no folder, no page number.
void pdf_drawng(py::object self, py::object path, py::object job, py::object ref,
                py::object keypoint) {
    if (total_result(self).equal(py::int_(0)))
        self.attr("pdf_draw")(path, job, ref, py::arg("keypoint") = keypoint);
}

// Every document gets its chance to be written: one that fails to close stays registered (so a
// later call can try again) and the first failure is raised once all the others are closed.
void save_pdf(py::object cls) {
    py::object registry = cls.attr("zel_pdfs");
    py::list entries = builtin("list")(registry.attr("items")());
    std::optional<py::error_already_set> first_failure;
    for (py::handle entry : entries) {
        try {
            entry[py::int_(1)].attr("close")();
            registry.attr("pop")(entry[py::int_(0)]);
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_Exception)) throw;
            if (!first_failure) first_failure = e;
        }
    }
    if (first_failure) throw *first_failure;
}

py::object getfilename(py::object self, py::object, py::object prefix, py::object suffix,
                       py::object ext) {
    py::list parts;
    for (py::object part : {prefix, self.attr("getjobname")(), suffix})
        if (py::bool_(part)) parts.append(part);
    return checked_file_name(percent("%s.%s", py::str("-").attr("join")(parts), ext));
}

}  // namespace

void register_documents(ClassBuilder &draw) {
    draw.classmethod("save_pdf", py::cpp_function(&save_pdf, fname("save_pdf"), py::arg("cls")));
    draw.staticmethod(
        "figsize", py::cpp_function(&set_figsize, fname("figsize"), py::arg("width") = a4_width(),
                                    py::arg("height") = a4_height()));
    draw.staticmethod("show",
                      py::cpp_function([]() { modattr("plt").attr("show")(); }, fname("show")));
    draw.method("getpath",
                py::cpp_function(
                    [](py::object self, py::object job) { return self.attr("getjobpath")(job); },
                    fname("getpath"), py::arg("self"), py::arg("job")));
    draw.method("getfilename", py::cpp_function(&getfilename, fname("getfilename"), py::arg("self"),
                                                py::arg("job"), py::arg("prefix") = py::none(),
                                                py::arg("suffix") = py::none(), py::kw_only(),
                                                py::arg("ext") = "xlsx"));
    draw.method("getpdfhandle",
                py::cpp_function(&getpdfhandle, fname("getpdfhandle"), py::arg("self"),
                                 py::arg("path") = py::none(), py::arg("job") = py::none()));
    for (auto [name, f] : {std::pair{"pdf_draw", &pdf_draw}, std::pair{"pdf_drawng", &pdf_drawng}})
        draw.method(name,
                    py::cpp_function(f, fname(name), py::arg("self"), py::arg("path") = py::none(),
                                     py::arg("job") = py::none(), py::arg("ref") = py::none(),
                                     py::kw_only(), py::arg("keypoint") = false));
}

}  // namespace zelorv::charts
