// The start-up of zelorv: libraries, constants, module functions and classes, created in the
// order in which later steps read them (a class attribute may call a function defined before it).
#include <pybind11/pybind11.h>

#include "capability/capability.hpp"
#include "charts/charts.hpp"
#include "curve/curve.hpp"
#include "database/database.hpp"
#include "module/classes.hpp"
#include "module/docs.hpp"
#include "module/pyutil.hpp"
#include "navigation/navigation.hpp"
#include "reports/reports.hpp"

namespace zelorv {
namespace {

// Library, attribute to take from it (empty: the library itself), name bound in the module.
struct Import {
    // Module path passed to the import machinery.
    const char *library;
    // The empty text means bind the module itself; import_name tests only its first character.
    const char *attribute;
    const char *bound_as;
};

// Imported in this order, each bound before the next import runs; a failing import stops the
// start-up with that library's own error. Later steps read several of these by their bound names:
// set_colour_cycle reads mpl and cycler, create_draw reads defaultdict and count, create_report
// reads excelwrite.
const Import kImports[] = {
    {"os", "", "os"},
    {"sys", "", "sys"},
    {"io", "", "io"},
    {"datetime", "", "datetime"},
    {"xlsxwriter", "", "xlsxwriter"},
    {"contextlib", "", "contextlib"},
    {"contextlib", "contextmanager", "contextmanager"},
    {"configparser", "", "configparser"},
    {"pymssql", "", "pymssql"},
    {"numpy", "", "np"},
    {"pandas", "", "pd"},
    {"matplotlib", "", "mpl"},
    {"matplotlib.pyplot", "", "plt"},
    {"itertools", "count", "count"},
    {"cycler", "cycler", "cycler"},
    {"collections", "namedtuple", "namedtuple"},
    {"collections", "defaultdict", "defaultdict"},
    {"scipy", "interpolate", "interpolate"},
    {"matplotlib.lines", "Line2D", "Line2D"},
    {"matplotlib.backends.backend_pdf", "PdfPages", "PdfPages"},
    {"skimage", "measure", "measure"},
    {"sklearn.cluster", "DBSCAN", "DBSCAN"},
    {"exceltools", "excelwrite", "excelwrite"},
};

// "from x import y" semantics: a submodule that its package has not imported yet is imported.
py::object import_name(const Import &imp) {
    // "import matplotlib.pyplot as plt" binds the submodule itself, as import() returns it.
    if (!*imp.attribute) return py::module_::import(imp.library);
    // A non-empty fromlist makes the import return the named module itself, not its top-level
    // package, and imports the listed name if it is a submodule.
    py::object fromlist = py::make_tuple(imp.attribute);
    // Level 0 is an absolute import; no globals are needed for one.
    py::object lib = py::reinterpret_steal<py::object>(
        PyImport_ImportModuleLevel(imp.library, nullptr, nullptr, fromlist.ptr(), 0));
    if (!lib) throw py::error_already_set();
    // The message repeats the one Python gives for a failing "from x import y".
    if (!py::hasattr(lib, imp.attribute)) {
        PyErr_Format(PyExc_ImportError, "cannot import name '%s' from '%s'", imp.attribute,
                     imp.library);
        throw py::error_already_set();
    }
    return lib.attr(imp.attribute);
}

void import_libraries(py::module_ &m) {
    for (const auto &imp : kImports) m.attr(imp.bound_as) = import_name(imp);
}

// Twenty-four colour texts; start_up turns them into the tuple cmap24, which set_colour_cycle
// installs as matplotlib's colour cycle.
const char *const kCmap24[] = {
    "#0080FF", "#FF0000", "#FF00FF", "#00FF00", "#9E009E", "#FF4D00", "#606000", "#00FFFF",
    "#3CB371", "#FA8072", "#6495ED", "#FF9E00", "#191970", "#006400", "#550304", "#5C5E94",
    "#0055A0", "#C80004", "#5E00DA", "#00C800", "#530056", "#C88300", "#BDBE00", "#00A7A7",
};

// The reference-curve file template; the fields in braces are filled from the information block.
const char *const kReferenceTemplate = R"(
Trivane RuVo Reference Curve



Description,Values
OrderNr,{ordernr}
OrderName,{ordername}
ProductionStatusName,production
ProductionOrderCreator,RuVo
ProductionOrderCreationTime,{productionordercreationtime}
ArticleNr,{articlenr}
ArticleDescription,{articledescription}
BatchNr,
BatchCreator,RuVo
BatchCreationTime,{batchcreationtime}
BatchStatusName,started
NumberOfEO,0
XRangeBegin,0
XRangeEnd,{xrangeend}
XUnit,s
MoldNr,{moldnr}
MoldDescription,{molddescription}
RuvoName,{ruvoname}
RuvoSerialNr,{ruvoserialnr}
RuvoIP,192.168.100.10
RuvoTypeName,RuVo Injection
RuvoTypeVersion,V x.x.x
DBVersion,V 2.1.0
DBBuild,10
NumberOfCycles,1
GoodCycles,1
BadCycles,0




Remark,_
CycleNr,1
ChannelNr,{channelnr}
PartNumber,
Description,{description}
RangeYMin,0
RangeYMax,{rangeymax}
YMin,0.000000
TimeatYMin,0.000000
YMax,{ymax}
TimeatYMax,{timeatymax}
NumberOfPoints,{numberofpoints}
s,bar)";

// split() without an argument splits on runs of blanks and drops empty pieces, so "Seconds Ypeak
// Pchip CIntegral" gives four names.
py::list split_words(const char *text) { return py::str(text).attr("split")(); }

void create_eo(py::module_ &m) {
    ClassBuilder eo(m, "EO",
                    {"__init__", "__call__", "getlimit", "getcpk", "getcp", "getabstolerance",
                     "getcenter", "getcl", "abstolerance", "center", "getk"});
    eo.attr("TOLERANCE", py::float_(0.1));
    eo.attr("SIGMA", py::int_(3));
    eo.attr("MA", py::int_(0));
    capability::register_eo(eo);
    // finish is called only after every attribute and registration of the class.
    eo.finish();
}

void bind_constants(py::module_ &m) {
    // Module attributes, which modattr readers pick up at call time; bound before
    // capability::register_clusters runs.
    m.attr("EPS") = 60;
    m.attr("MIN_SAMPLES") = 30;
    m.attr("MAX_SECONDS") = 600;
    m.attr("_fields") = split_words("Seconds Ypeak Pchip CIntegral");
}

void set_colour_cycle(py::module_ &m) {
    // Reads cmap24 and cycler, so start_up must bind cmap24 and import the libraries before
    // calling this.
    py::list colours(m.attr("cmap24"));
    // rcParams is matplotlib's process-wide default, so every later figure cycles through these
    // colours.
    m.attr("mpl").attr("rcParams")["axes.prop_cycle"] =
        m.attr("cycler")(py::arg("color") = colours);
}

void create_store(py::module_ &m) {
    ClassBuilder store(m, "OrvStore",
                       {"getordernrs",
                        "getordernrsbymachine",
                        "__init__",
                        "__call__",
                        "test",
                        "gethostbyconfig",
                        "getconfig",
                        "getconfigdefaults",
                        "order",
                        "batch",
                        "cycle",
                        "curve",
                        "getjobname",
                        "getjobpath",
                        "getcursorbyeo",
                        "getpoid",
                        "getbatchid",
                        "getcycleid",
                        "getcurveid",
                        "getcurvedata",
                        "getcurvedatavalues",
                        "getcyclebyid",
                        "getbatchbyid",
                        "getorderbyid",
                        "getbatchstatus",
                        "getbatchstatusbyid"});
    store.attr("outpath", py::str("out"));
    // The host is worked out from the module's gethostbyconfig while the module loads, and the
    // value just set is returned for the next step.
    py::object host = store.attr("host", database::configured_host(m.attr("gethostbyconfig")));
    // A connection is opened during the import; a failing client stops the import with the
    // client's own error.
    py::object con = store.attr("con", store.get("connect")(host));
    // A single cursor made at load and held as a class attribute.
    store.attr("cur", con.attr("cursor")());
    store.attr("channel_idx", py::int_(0));
    database::register_store(store);
    database::register_config_methods(store);
    database::register_lookups(store);
    store.finish();
}

void create_zel(py::module_ &m) {
    ClassBuilder zel(m, "RuvoZEL", {"getpoid",       "getbatchid",      "getcycleid",
                                    "getcurveid",    "getcurvedata",    "order",
                                    "batch",         "cycle",           "curve",
                                    "getjobname",    "getjobpath",      "getcursorbyeo",
                                    "getxrange",     "getchannelnrs",   "gettotalresult",
                                    "printpoints",   "getruvoid",       "getcycleinterval",
                                    "getseconds",    "getordernrs",     "getpoids",
                                    "getbatchnrs",   "getbatchids",     "getcycleids",
                                    "getcyclenrs",   "get_information", "get_reference",
                                    "save_reference"});
    // The working directory at load time, not at the time of saving.
    zel.attr("savepath", m.attr("os").attr("getcwd")());
    navigation::register_zel(zel);
    navigation::register_listings(zel);
    navigation::register_reference(zel);
    zel.finish();
}

void create_draw(py::module_ &m) {
    ClassBuilder draw(m, "RuvoDraw",
                      {"save_pdf", "figsize", "show", "draw_curvedata", "draw_annotate",
                       "draw_reference", "draw_eomax", "draw_eoht", "draw_eovt", "draw_eointegral",
                       "get_eoprocessdata", "draw_eointegral2", "draw_all", "getpath",
                       "getfilename", "getpdfhandle", "pdf_draw", "pdf_drawng"});
    draw.attr("zel_pdfs", py::dict());
    // Each new key gets a fresh itertools.count, so the first next() on zel_counts["a"] gives 0,
    // the second 1.
    draw.attr("zel_counts", m.attr("defaultdict")(m.attr("count")));
    charts::register_draw(draw);
    draw.finish();
}

void create_report(py::module_ &m) {
    ClassBuilder report(m, "RuvoReport",
                        {"get_processdata_eo", "get_eo_integral", "get_eo_max", "get_eo_vt",
                         "report", "save_xlsx"});
    report.attr("zel_fields",
                split_words("CycleID OrderNr BatchNr CycleNr Time GoodParts BadParts TotalResult"));
    // excelwrite is called once at load, and that one writer is held as a class attribute.
    report.attr("zel_report", m.attr("excelwrite")());
    reports::register_report(report);
    report.finish();
}

void create_handles(py::module_ &m) {
    // Reads RuvoZEL, which is why create_zel runs before create_handles.
    py::tuple zel = py::make_tuple(m.attr("RuvoZEL"));

    ClassBuilder order(m, "RuvoOrder", {"__init__", "__call__"});
    navigation::register_order(order);
    order.finish(zel);

    ClassBuilder batch(m, "RuvoBatch",
                       {"__init__", "__call__", "firstcycle", "lastcycle", "geteovalues"});
    navigation::register_batch(batch);
    navigation::register_feature_table(batch);
    batch.finish(zel);

    ClassBuilder cycle(m, "RuvoCycle", {"__init__", "__call__", "firstcurve"});
    navigation::register_cycle(cycle);
    cycle.finish(zel);
}

void create_curve(py::module_ &m) {
    ClassBuilder curve(
        m, "RuvoCurve",
        {"save",          "__init__",        "__call__",        "setreference",
         "setcursorbyeo", "setintervalx",    "setintervaly",    "setcursorx",
         "setcursory",    "getcursorx",      "getcursory",      "getintervalx",
         "getintervaly",  "getyrange",       "getdata",         "getkeypoints",
         "fit",           "fitbyht",         "getroots",        "getrootsbyht",
         "getyvalue",     "getxvalue",       "getintegral",     "getaverage",
         "getvt",         "getht",           "getht1",          "getht2",
         "getht0",        "getintervalbyht", "setintervalbyht", "getpeak",
         "getpeak1",      "getfeature",      "getfeature1",     "getfeature_entry",
         "getcycledata",  "draw_keypoints",  "pdf_keypoints",   "getprocessdatastaticid",
         "geteomax",      "geteovt",         "geteointegral",   "geteoht",
         "geteos"});
    curve::register_loading(curve);
    curve::register_cursors(curve);
    curve::register_pchip(curve);
    curve::register_features(curve);
    curve::register_keypoints(curve);
    curve::register_eolimits(curve);
    // Reads RuvoZEL, RuvoDraw and RuvoReport, so this is the last class created.
    curve.finish(py::make_tuple(m.attr("RuvoZEL"), m.attr("RuvoDraw"), m.attr("RuvoReport")));
}

}  // namespace

void start_up(py::module_ &m) {
    // First, so that modattr and module work for every step after it.
    set_module(m);
    import_libraries(m);
    create_eo(m);
    // Evaluated once at load; a process still running the next day keeps the load date.
    m.attr("today") = m.attr("datetime").attr("date").attr("today")();
    capability::register_sheet(m);
    bind_constants(m);
    capability::register_clusters(m);
    m.attr("font_chinese") = "Microsoft YaHei";
    charts::register_font(m);
    // Each C text becomes a Python str in a tuple of twenty-four.
    py::tuple cmap(std::size(kCmap24));
    for (std::size_t i = 0; i < std::size(kCmap24); ++i) cmap[i] = kCmap24[i];
    m.attr("cmap24") = cmap;
    // strip removes the newline after the raw-text opening and any blanks at the end, so the text
    // starts with its title line.
    m.attr("reference_s") = py::str(kReferenceTemplate).attr("strip")();
    charts::register_figsize(m);
    database::register_connection(m);
    set_colour_cycle(m);
    create_store(m);
    create_zel(m);
    create_draw(m);
    create_report(m);
    create_handles(m);
    create_curve(m);
    // Last, once every module function it names has been defined.
    document_module_functions(m);
}

}  // namespace zelorv

// The start-up is written out rather than taken from PYBIND11_MODULE, which would wrap every
// failure in an ImportError: a script must see the error of the step that failed (the
// configuration parser's, the database client's, the report writer's).
extern "C" PYBIND11_EXPORT PyObject *PyInit_zelorv() {
    // Static because the created module keeps a pointer to its definition for as long as it
    // exists.
    static PyModuleDef definition;
    try {
        // A null documentation pointer leaves the module without a docstring.
        auto m = pybind11::module_::create_extension_module("zelorv", nullptr, &definition);
        // Functions carry no documentation text, as scripts of this module expect; their
        // signatures are given in the form the interpreter reads instead of pybind11's own.
        pybind11::options options;
        // The setting holds while `options` exists, which spans start_up; leaving the try block
        // restores pybind11's previous setting.
        options.disable_function_signatures();
        zelorv::start_up(m);
        // release hands the module's reference to the interpreter.
        return m.release().ptr();
    } catch (pybind11::error_already_set &e) {
        // restore makes the stored Python error current again, so the import raises that same
        // error.
        e.restore();
    } catch (pybind11::builtin_exception &e) {
        // set_error raises the Python type matching the C++ exception, e.g. ValueError for
        // py::value_error.
        e.set_error();
    } catch (const std::exception &e) {
        // Any other C++ exception, such as the logic_error docs.cpp throws for an unnamed
        // argument, becomes an ImportError with its message.
        PyErr_SetString(PyExc_ImportError, e.what());
    }
    // A null result with an error set tells the interpreter the import failed.
    return nullptr;
}
